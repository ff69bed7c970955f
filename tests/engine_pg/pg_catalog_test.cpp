// Reading the catalog of a real database.
#include <gtest/gtest.h>

#include "support/catalog_columns.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;

const TableInfo* find_table(const Catalog& c, std::string_view schema, std::string_view table) {
  for (const SchemaInfo& s : c) {
    if (s.name != schema) continue;
    for (const TableInfo& t : s.tables) {
      if (t.name == table) return &t;
    }
  }
  return nullptr;
}

using test_support::column;

TEST(PgCatalog, EmptyDatabaseGivesEmptyCatalog) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  PgConnection c = pgtest::connect_or_fail(db.config());
  auto catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_TRUE(catalog->empty());
}

TEST(PgCatalog, SchemasTablesViewsKeysAndIndexes) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  PgConnection c = pgtest::connect_or_fail(db.config());
  for (const char* sql : {
           "CREATE SCHEMA shop",
           "CREATE TABLE shop.customers (id int PRIMARY KEY, email varchar(80) NOT NULL UNIQUE, "
           "\"Id\" int, created timestamptz DEFAULT now())",
           "CREATE TABLE shop.orders (region int, num int, customer int REFERENCES shop.customers, "
           "note text, PRIMARY KEY (region, num))",
           "CREATE TABLE shop.lines (region int, num int, pos int, qty numeric(10,2), "
           "FOREIGN KEY (region, num) REFERENCES shop.orders)",
           "CREATE INDEX zz_lines ON shop.lines (qty, region, num)",
           "CREATE INDEX aa_lines_expr ON shop.lines ((qty * 2))",
           "CREATE INDEX mm_lines_mixed ON shop.lines ((qty * 2), pos)",
           "INSERT INTO shop.customers (id, email) VALUES (1, 'a'), (2, 'b')",
           "CREATE VIEW shop.big_orders AS SELECT * FROM shop.orders",
           "CREATE SCHEMA reports",
           "CREATE VIEW reports.only_view AS SELECT 1 AS one",
           "CREATE TABLE public.\"we\"\"ird\" (x int)",
           "INSERT INTO public.\"we\"\"ird\" VALUES (1), (2), (3)",
           "CREATE EXTENSION file_fdw",
           "CREATE SERVER files FOREIGN DATA WRAPPER file_fdw",
           "CREATE FOREIGN TABLE public.ft (x int) SERVER files OPTIONS (filename '/dev/null')",
       }) {
    must(c, sql);
  }
  auto catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();

  std::vector<std::string> schemas;
  for (const SchemaInfo& s : *catalog) schemas.push_back(s.name);
  EXPECT_EQ(schemas, (std::vector<std::string>{"public", "reports", "shop"}));
  std::vector<std::string> shop;
  for (const TableInfo& t : catalog->at(2).tables) shop.push_back(t.name);
  EXPECT_EQ(shop, (std::vector<std::string>{"big_orders", "customers", "lines", "orders"}));

  const TableInfo* customers = find_table(*catalog, "shop", "customers");
  ASSERT_TRUE(customers);
  EXPECT_EQ(customers->kind, RelationKind::Table);
  EXPECT_EQ(customers->row_count, 2);
  EXPECT_EQ(
      customers->columns,
      (std::vector<ColumnInfo>{
          column("id", "integer", true, true), column("email", "character varying", true, false),
          // differs from the key column only in case: not a key column
          column("Id", "integer", false, false),
          column("created", "timestamp with time zone", false, false, "now()")}));
  EXPECT_EQ(customers->indexes, (std::vector<IndexInfo>{{"customers_email_key", true, {"email"}},
                                                        {"customers_pkey", true, {"id"}}}));

  const TableInfo* orders = find_table(*catalog, "shop", "orders");
  ASSERT_TRUE(orders);
  EXPECT_TRUE(orders->columns[0].primary_key);
  EXPECT_TRUE(orders->columns[1].primary_key);
  EXPECT_FALSE(orders->columns[2].primary_key);
  EXPECT_EQ(orders->row_count, 0);
  EXPECT_EQ(orders->foreign_keys, (std::vector<ForeignKeyInfo>{{"customer", "customers", "id"}}));

  const TableInfo* lines = find_table(*catalog, "shop", "lines");
  ASSERT_TRUE(lines);
  // A foreign key over two columns gives one entry per pair the server returns.
  EXPECT_EQ(lines->foreign_keys.size(), 4u);
  // Sorted by name, columns in key order, expressions left out.
  EXPECT_EQ(lines->indexes,
            (std::vector<IndexInfo>{{"mm_lines_mixed", false, {"pos"}},
                                    {"zz_lines", false, {"qty", "region", "num"}}}));
  EXPECT_EQ(lines->columns[3].data_type, "numeric");
  EXPECT_EQ(lines->columns[3].kind, ColumnKind::Numeric);

  const TableInfo* view = find_table(*catalog, "shop", "big_orders");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->kind, RelationKind::View);
  EXPECT_FALSE(view->row_count);
  EXPECT_EQ(view->columns.size(), 4u);

  const TableInfo* only_view = find_table(*catalog, "reports", "only_view");
  ASSERT_TRUE(only_view);
  EXPECT_EQ(only_view->kind, RelationKind::View);

  const TableInfo* weird = find_table(*catalog, "public", "we\"ird");
  ASSERT_TRUE(weird);
  EXPECT_EQ(weird->row_count, 3);

  const TableInfo* foreign = find_table(*catalog, "public", "ft");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->kind, RelationKind::Table);
  EXPECT_EQ(foreign->row_count, 0);
}

// A role that may insert into a table but not read it: the table is listed, not counted.
struct RefusedCount {
  explicit RefusedCount(const ConnectionConfig& server) : role(server), db(server) {
    PgConnection owner = pgtest::connect_or_fail(db.config());
    must(owner, "CREATE TABLE secret (id int)");
    must(owner, "INSERT INTO secret VALUES (1), (2)");
    must(owner, "GRANT INSERT ON secret TO " + role.name());
    must(owner, "CREATE TABLE open_t (id int)");
    must(owner, "GRANT SELECT, INSERT ON open_t TO " + role.name());
  }
  pgtest::ScratchRole role;
  pgtest::ScratchDatabase db;
};

TEST(PgCatalog, RefusedCountLeavesTheTableWithoutCount) {
  COBBLE_REQUIRE_PG(server);
  RefusedCount fx(server);
  PgConnection c = pgtest::connect_or_fail(fx.role.login(fx.db.config()));
  auto catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();
  const TableInfo* secret = find_table(*catalog, "public", "secret");
  ASSERT_TRUE(secret);
  EXPECT_FALSE(secret->row_count);
  EXPECT_EQ(secret->columns.size(), 1u);
  const TableInfo* open = find_table(*catalog, "public", "open_t");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->row_count, 0);
}

TEST(PgCatalog, NotReadInsideTheUsersTransaction) {
  COBBLE_REQUIRE_PG(server);
  RefusedCount fx(server);
  PgConnection c = pgtest::connect_or_fail(fx.role.login(fx.db.config()));
  must(c, "BEGIN");
  must(c, "INSERT INTO secret VALUES (3)");
  // Reading it here would run a refused COUNT(*) and abort the transaction.
  EXPECT_FALSE(pg_load_catalog(c));
  must(c, "INSERT INTO secret VALUES (4)");
  must(c, "COMMIT");
  ASSERT_TRUE(pg_load_catalog(c));  // idle again: read as usual
  PgConnection owner = pgtest::connect_or_fail(fx.db.config());
  EXPECT_EQ(must(owner, "SELECT count(*) FROM secret").rows.at(0), Row{CellValue::integer(4)});
}

}  // namespace
}  // namespace cobble
