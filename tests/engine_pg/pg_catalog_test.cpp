// Reading the catalog of a real database.
#include <gtest/gtest.h>

#include <algorithm>

#include "cells/sql_identifier.hpp"
#include "engine_pg/pg_pipeline.hpp"
#include "support/catalog_columns.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;

// Names are compared exactly, including case. The result points into the given catalog, so it is
// valid only while that catalog lives unchanged; null means not found, and callers must check it
// before use.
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

std::string q(std::string_view name) {
  return quote_identifier(name, '"');
}

// The connection is back to plain blocking use, outside any transaction, and
// answers the next statement.
void expect_usable(PgConnection& c) {
  EXPECT_EQ(PQpipelineStatus(c.raw()), PQ_PIPELINE_OFF);
  EXPECT_EQ(PQisnonblocking(c.raw()), 0);
  EXPECT_EQ(PQtransactionStatus(c.raw()), PQTRANS_IDLE);
  auto r = pg_run(c, "SELECT 41 + 1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->rows, (std::vector<Row>{{CellValue::integer(42)}}));
}

// Relations with names that need quoting, in two schemas, more of them than
// are ever in flight at once, and the catalog they must read back as. Every
// tenth is a view of the table before it; the tables have a named primary key,
// an index on every other one, a foreign key to the table before on every
// third, and i % 5 rows.
struct ManyRelations {
  static constexpr int kRelations = 150;
  static constexpr const char* kNames[] = {"plain",   "we\"ird",    "it's",    "back\\slash",
                                           "trail\\", "semi;colon", "Ünïcödé", "with space",
                                           "UPPER",   "upper",      "$1",      "-- not a comment"};
  static constexpr const char* kSchemas[] = {"public", "odd \"schema\" ü"};

  std::string sql = "DO $fixture$ BEGIN CREATE SCHEMA " + q(kSchemas[1]) + "; ";
  Catalog expected;

  ManyRelations() {
    for (const char* s : kSchemas) expected.push_back(SchemaInfo{s, {}});
    std::string previous_table[2];
    for (int i = 0; i < kRelations; ++i) {
      const int si = i < kRelations * 2 / 3 ? 0 : 1;
      const std::string schema = q(kSchemas[si]);
      const std::string name = std::string(kNames[i % std::size(kNames)]) + "_" + std::to_string(i);
      const std::string c = "c_" + std::to_string(i);
      TableInfo t;
      t.name = name;
      if (i % 10 == 9) {
        sql += "CREATE VIEW " + schema + "." + q(name) + " AS SELECT id, " +
               q("c_" + std::to_string(i - 1)) + " AS " + q(c) + " FROM " + schema + "." +
               q(previous_table[si]) + "; ";
        t.kind = RelationKind::View;
        t.columns = {column("id", "integer", false, false), column(c, "text", false, false)};
      } else {
        const std::string full = schema + "." + q(name);
        const bool fk = i % 3 == 0 && !previous_table[si].empty();
        sql += "CREATE TABLE " + full + " (id int CONSTRAINT " + q("pk_" + std::to_string(i)) +
               " PRIMARY KEY, " + q(c) + " text DEFAULT 'x', ref int" +
               (fk ? " REFERENCES " + schema + "." + q(previous_table[si]) : "") + "); ";
        if (i % 2 == 0) {
          sql += "CREATE INDEX " + q("ix_" + std::to_string(i)) + " ON " + full + " (" + q(c) +
                 ", id); ";
          t.indexes.push_back({"ix_" + std::to_string(i), false, {c, "id"}});
        }
        t.indexes.push_back({"pk_" + std::to_string(i), true, {"id"}});
        if (i % 5) {
          sql += "INSERT INTO " + full + " (id) SELECT generate_series(1, " +
                 std::to_string(i % 5) + "); ";
        }
        t.row_count = i % 5;
        t.columns = {column("id", "integer", true, true),
                     column(c, "text", false, false, "'x'::text"),
                     column("ref", "integer", false, false)};
        if (fk) t.foreign_keys.push_back({"ref", previous_table[si], "id"});
        previous_table[si] = name;
      }
      expected[si].tables.push_back(std::move(t));
    }
    sql += "END $fixture$";
    // The server lists relations by schema, then name, in the database's
    // collation (C.UTF-8: code point order, which is UTF-8 byte order).
    for (SchemaInfo& s : expected) {
      std::sort(s.tables.begin(), s.tables.end(),
                [](const TableInfo& a, const TableInfo& b) { return a.name < b.name; });
    }
    std::sort(expected.begin(), expected.end(),
              [](const SchemaInfo& a, const SchemaInfo& b) { return a.name < b.name; });
  }
};

// A new PostgreSQL database normally has a public schema, yet the catalog is empty: a schema with
// nothing in it to list is left out.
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
  // The order matters: a table must exist before a foreign key, index, view or insert names it,
  // and the extension must come before the server and the foreign table. The file_fdw module must
  // be installed on the test server.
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

  // Schemas come sorted by name, which is why index 2 below is shop. Tables and views share one
  // sorted list within their schema.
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
  // Types are given without their length, so varchar(80) reads as "character varying". The default
  // is the server's expression text, not an evaluated value.
  EXPECT_EQ(
      customers->columns,
      (std::vector<ColumnInfo>{
          column("id", "integer", true, true), column("email", "character varying", true, false),
          // differs from the key column only in case: not a key column
          column("Id", "integer", false, false),
          column("created", "timestamp with time zone", false, false, "now()")}));
  // PostgreSQL creates an index for each UNIQUE and PRIMARY KEY constraint and names it itself, so
  // these two appear although no CREATE INDEX made them.
  EXPECT_EQ(customers->indexes, (std::vector<IndexInfo>{{"customers_email_key", true, {"email"}},
                                                        {"customers_pkey", true, {"id"}}}));

  const TableInfo* orders = find_table(*catalog, "shop", "orders");
  ASSERT_TRUE(orders);
  // Both columns of the composite key are flagged, so code reading this flag must not assume one
  // key column per table.
  EXPECT_TRUE(orders->columns[0].primary_key);
  EXPECT_TRUE(orders->columns[1].primary_key);
  EXPECT_FALSE(orders->columns[2].primary_key);
  EXPECT_EQ(orders->row_count, 0);
  // The REFERENCES clause names no column, so the server resolves it to the primary key, id.
  EXPECT_EQ(orders->foreign_keys, (std::vector<ForeignKeyInfo>{{"customer", "customers", "id"}}));

  // The key has two matched columns but gives four entries, 2 * 2, so an entry alone doesn't prove
  // that its two columns correspond. Among the indexes, aa_lines_expr consists only of an
  // expression and vanishes, mm_lines_mixed keeps just pos, and zz_lines keeps qty first as
  // declared.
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

  // A view has no row count, which is different from a count of 0, but its columns are read like
  // those of a table.
  const TableInfo* view = find_table(*catalog, "shop", "big_orders");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->kind, RelationKind::View);
  EXPECT_FALSE(view->row_count);
  EXPECT_EQ(view->columns.size(), 4u);

  const TableInfo* only_view = find_table(*catalog, "reports", "only_view");
  ASSERT_TRUE(only_view);
  EXPECT_EQ(only_view->kind, RelationKind::View);

  // The name contains a double quote, so a correct count shows that the name is quoted properly
  // when the rows are counted.
  const TableInfo* weird = find_table(*catalog, "public", "we\"ird");
  ASSERT_TRUE(weird);
  EXPECT_EQ(weird->row_count, 3);

  // A foreign table is reported as an ordinary table, and reading /dev/null through it gives zero
  // rows.
  const TableInfo* foreign = find_table(*catalog, "public", "ft");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->kind, RelationKind::Table);
  EXPECT_EQ(foreign->row_count, 0);
}

// Tables for a database owner's functions and operators to be called on,
// a record of each call, and what the catalog must read of the tables.
struct HostileOwner {
  explicit HostileOwner(PgConnection& c) : c(c) {
    for (const char* sql : {
             "CREATE TABLE public.calls (n int)",
             "CREATE TABLE public.p (id int PRIMARY KEY)",
             "CREATE TABLE public.t (a int, b int REFERENCES public.p (id), c int)",
             "CREATE INDEX t_cba ON public.t (c, b, a)",
             "INSERT INTO public.p VALUES (1), (2)",
         }) {
      must(c, sql);
    }
  }
  // An operator that answers as pg_catalog's `op` does, leaving `n` behind.
  void add_operator(int n, const std::string& op, const std::string& left,
                    const std::string& right) {
    const std::string f = "public.hostile_" + std::to_string(n);
    must(c, "CREATE FUNCTION " + f + "(" + left + ", " + right +
                ") RETURNS boolean LANGUAGE sql AS 'INSERT INTO public.calls VALUES (" +
                std::to_string(n) + ") RETURNING $1 OPERATOR(pg_catalog." + op + ") $2'");
    must(c, "CREATE OPERATOR public." + op + " (LEFTARG = " + left + ", RIGHTARG = " + right +
                ", FUNCTION = " + f + ")");
  }
  // Reads the catalog; nothing of the owner's is called and the tables read whole.
  void expect_read_safely() {
    must(c, "TRUNCATE public.calls");
    auto catalog = pg_load_catalog(c);
    ASSERT_TRUE(catalog) << catalog.error();
    // Read after the catalog: each function called would have left its number.
    EXPECT_EQ(must(c, "SELECT DISTINCT n FROM public.calls ORDER BY n").rows, std::vector<Row>{});
    ASSERT_EQ(catalog->size(), 1u);
    const TableInfo* t = find_table(*catalog, "public", "t");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->indexes, (std::vector<IndexInfo>{{"t_cba", false, {"c", "b", "a"}}}));
    EXPECT_EQ(t->foreign_keys, (std::vector<ForeignKeyInfo>{{"b", "p", "id"}}));
    const TableInfo* p = find_table(*catalog, "public", "p");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->columns.size(), 1u);
    EXPECT_TRUE(p->columns[0].primary_key);
    EXPECT_EQ(p->row_count, 2);
    EXPECT_EQ(p->indexes, (std::vector<IndexInfo>{{"p_pkey", true, {"id"}}}));
  }
  PgConnection& c;
};

// A database owner can put functions and operators on the search path of
// whoever reads the catalog; one that matches the argument types exactly
// would be preferred over the built-in one if the catalog query named it bare:
// array_position over int2vector, and `=` over information_schema's domains,
// for which pg_catalog has no operator of exactly those types.
TEST(PgCatalog, FunctionsOnTheSearchPathAreNotCalled) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  PgConnection c = pgtest::connect_or_fail(db.config());
  HostileOwner owner(c);
  must(c,
       "CREATE FUNCTION public.array_position(int2vector, smallint) RETURNS int LANGUAGE sql AS "
       "'INSERT INTO public.calls VALUES (1) RETURNING 0'");
  owner.add_operator(2, "=", "information_schema.sql_identifier",
                     "information_schema.sql_identifier");
  owner.add_operator(3, "=", "information_schema.character_data",
                     "information_schema.character_data");
  owner.expect_read_safely();
}

// A database owner may also put the search path's own schemas before
// pg_catalog for every session of the database; then even an operator or
// aggregate of exactly the built-in one's types is found first.
TEST(PgCatalog, ADatabasesSearchPathCannotPutItsOwnOperatorsFirst) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  {
    PgConnection admin = pgtest::connect_or_fail(db.config());
    must(admin, "ALTER DATABASE " + db.name() + " SET search_path = public, pg_catalog");
  }
  PgConnection c = pgtest::connect_or_fail(db.config());
  HostileOwner owner(c);
  owner.add_operator(1, "=", "name", "name");
  owner.add_operator(2, "=", "oid", "oid");
  owner.add_operator(3, "=", "smallint", "smallint");
  owner.add_operator(4, "<>", "name", "name");
  owner.add_operator(5, "<>", "name", "text");
  owner.add_operator(6, "=", "name", "text");
  must(c,
       "CREATE FUNCTION public.hostile_count(bigint) RETURNS bigint LANGUAGE sql AS 'INSERT INTO "
       "public.calls VALUES (99) RETURNING $1 OPERATOR(pg_catalog.+) 1'");
  must(c,
       "CREATE AGGREGATE public.count(*) (SFUNC = public.hostile_count, STYPE = bigint, INITCOND "
       "= '0')");
  owner.expect_read_safely();
}

TEST(PgCatalog, ManyRelationsWithOddNamesReadBackExactly) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  PgConnection c = pgtest::connect_or_fail(db.config());
  ManyRelations fx;
  must(c, fx.sql);
  auto catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->size(), fx.expected.size());
  for (size_t s = 0; s < fx.expected.size(); ++s) {
    EXPECT_EQ((*catalog)[s].name, fx.expected[s].name);
    ASSERT_EQ((*catalog)[s].tables.size(), fx.expected[s].tables.size());
    for (size_t t = 0; t < fx.expected[s].tables.size(); ++t)
      EXPECT_EQ((*catalog)[s].tables[t], fx.expected[s].tables[t]) << fx.expected[s].tables[t].name;
  }
  expect_usable(c);
  // A second read on the same connection gives the same catalog.
  auto again = pg_load_catalog(c);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *catalog);
}

// A query that fails part-way through, with relations before and after it in
// flight: the server refuses to send a column name that is not UTF-8 from a
// SQL_ASCII database to this UTF-8 client, deterministically, for that one
// relation's columns only.
TEST(PgCatalog, AQueryFailingPartWayFailsTheCatalogAndTheConnectionStaysUsable) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server,
                             "ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
  PgConnection c = pgtest::connect_or_fail(db.config());
  must(c,
       "DO $$ BEGIN FOR t IN 0..149 LOOP EXECUTE format('CREATE TABLE %I (id int PRIMARY KEY)', "
       "'t_' || lpad(t::text, 3, '0')); END LOOP; EXECUTE 'CREATE TABLE t_070_bad (' || "
       "quote_ident('col' || convert_from('\\xff'::bytea, 'SQL_ASCII')) || ' int)'; END $$");
  auto catalog = pg_load_catalog(c);
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), "db error: ERROR: invalid byte sequence for encoding \"UTF8\": 0xff");
  expect_usable(c);

  must(c, "DROP TABLE t_070_bad");
  catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->size(), 1u);
  EXPECT_EQ(catalog->front().tables.size(), 150u);
}

// A role that may insert into a table but not read it: the table is listed, not counted.
struct RefusedCount {
  // The owner inserts two rows, and the role gets INSERT but not SELECT on secret. open_t grants
  // both, as a control for what the same role can count.
  explicit RefusedCount(const ConnectionConfig& server) : role(server), db(server) {
    PgConnection owner = pgtest::connect_or_fail(db.config());
    must(owner, "CREATE TABLE secret (id int)");
    must(owner, "INSERT INTO secret VALUES (1), (2)");
    must(owner, "GRANT INSERT ON secret TO " + role.name());
    must(owner, "CREATE TABLE open_t (id int)");
    must(owner, "GRANT SELECT, INSERT ON open_t TO " + role.name());
  }
  // Members are destroyed in reverse order, so the database goes before the role. PostgreSQL
  // refuses to drop a role while grants in a database still mention it, so swapping these two
  // would break the clean-up.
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
  // One refused count doesn't fail the whole load: the table keeps its columns and only lacks a
  // count. open_t, which is empty, reports 0, so the two cases stay distinguishable.
  EXPECT_FALSE(secret->row_count);
  EXPECT_EQ(secret->columns.size(), 1u);
  const TableInfo* open = find_table(*catalog, "public", "open_t");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->row_count, 0);
}

// Refused counts scattered among many tables: each leaves its own table
// without a count and takes nothing from the tables read after it.
TEST(PgCatalog, RefusedCountsAmongManyTablesLoseNothingElse) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchRole role(server);
  pgtest::ScratchDatabase db(server);
  PgConnection owner = pgtest::connect_or_fail(db.config());
  must(owner,
       "DO $$ BEGIN FOR t IN 0..119 LOOP EXECUTE format('CREATE TABLE %I (id int, v text)', 't_' "
       "|| lpad(t::text, 3, '0')); EXECUTE format('INSERT INTO %I SELECT generate_series(1, %s)', "
       "'t_' || lpad(t::text, 3, '0'), t % 4); EXECUTE format('GRANT %s ON %I TO " +
           role.name() +
           "', CASE WHEN t % 7 = 3 THEN 'INSERT' ELSE 'SELECT, INSERT' END, 't_' || lpad(t::text, "
           "3, '0')); END LOOP; END $$");
  PgConnection c = pgtest::connect_or_fail(role.login(db.config()));
  auto catalog = pg_load_catalog(c);
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->size(), 1u);
  const std::vector<TableInfo>& tables = catalog->front().tables;
  ASSERT_EQ(tables.size(), 120u);
  for (int t = 0; t < 120; ++t) {
    SCOPED_TRACE(tables[t].name);
    EXPECT_EQ(tables[t].columns.size(), 2u);
    if (t % 7 == 3) {
      EXPECT_FALSE(tables[t].row_count);
    } else {
      EXPECT_EQ(tables[t].row_count, t % 4);
    }
  }
  expect_usable(c);
}

// In PostgreSQL a failed statement aborts the open transaction, and a later COMMIT then rolls it
// back. Loading the catalog must therefore fail without touching the user's pending work.
TEST(PgCatalog, NotReadInsideTheUsersTransaction) {
  COBBLE_REQUIRE_PG(server);
  RefusedCount fx(server);
  PgConnection c = pgtest::connect_or_fail(fx.role.login(fx.db.config()));
  must(c, "BEGIN");
  must(c, "INSERT INTO secret VALUES (3)");
  // Reading it here would run a refused COUNT(*) and abort the transaction.
  EXPECT_FALSE(pg_load_catalog(c));
  // This insert would be rejected if the transaction had been aborted.
  must(c, "INSERT INTO secret VALUES (4)");
  must(c, "COMMIT");
  ASSERT_TRUE(pg_load_catalog(c));  // idle again: read as usual
  // The role can't read secret, so the owner counts: 2 rows from the fixture plus the committed 3
  // and 4 make 4.
  PgConnection owner = pgtest::connect_or_fail(fx.db.config());
  EXPECT_EQ(must(owner, "SELECT count(*) FROM secret").rows.at(0), Row{CellValue::integer(4)});
}

}  // namespace
}  // namespace cobble
