// The default selection of a catalog, the catalog lookups and the result summary.
#include <gtest/gtest.h>

#include <limits>

#include "session/session.hpp"
#include "support/session_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using Pair = std::pair<std::string, std::string>;

TEST(SessionCatalog, DefaultSelectionIsTheFirstTableOfTheFirstSchema) {
  // In the last two cases a table does exist, but in the second schema. The expected nullopt shows
  // that the search does not go on to later schemas, whether the first one is empty or holds only
  // views.
  struct Case {
    const char* what;
    Catalog catalog;
    std::optional<Pair> selected;
  } cases[] = {
      {"empty catalog", {}, std::nullopt},
      {"views are skipped",
       {schema("main", {relation("v", RelationKind::View), relation("t"), relation("u")})},
       Pair{"main", "t"}},
      {"only the first schema is searched",
       {schema("views", {relation("v", RelationKind::View)}), schema("public", {relation("t")})},
       std::nullopt},
      {"first schema empty",
       {schema("empty", {}), schema("public", {relation("t")})},
       std::nullopt},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = Session::create();
    // A selection found in none of the catalogs, so every case must replace it, with nullopt where
    // no default exists. Keeping the old one would leave the Session pointing at a missing table.
    s.selected_table = Pair{"old", "old"};
    s.page_offset = 300;
    s.table_page = rows_result({1});
    s.result = rows_result({2});
    s.status = SessionStatus::info("kept");
    s.set_catalog(c.catalog);
    EXPECT_EQ(s.catalog, c.catalog);
    EXPECT_EQ(s.selected_table, c.selected);
    // Only the selection moves.
    EXPECT_EQ(s.page_offset, 300u);
    EXPECT_TRUE(s.table_page);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.status, SessionStatus::info("kept"));
  }
}

TEST(SessionCatalog, Lookups) {
  // "public" occurs twice, and "orders" is in both with different counts, so the number returned
  // tells which schema was searched.
  const Catalog catalog = {
      schema("public",
             {relation("orders", RelationKind::Table, 12), relation("recent", RelationKind::View)}),
      schema("audit", {relation("log", RelationKind::Table, 3)}),
      // A second schema of the same name is never searched.
      schema("public", {relation("shadow", RelationKind::Table, 5),
                        relation("orders", RelationKind::Table, 99)}),
  };
  // 12 comes from the first "public"; 99 would mean the second was used. The lookup stops at the
  // first schema of that name even if the table is not in it, hence nullptr for "shadow". Schema
  // names are compared with case, so "Public" finds nothing.
  EXPECT_EQ(find_table(catalog, "public", "orders")->row_count, 12);
  EXPECT_EQ(find_table(catalog, "public", "recent")->kind, RelationKind::View);
  EXPECT_EQ(find_table(catalog, "public", "shadow"), nullptr);
  EXPECT_EQ(find_table(catalog, "audit", "orders"), nullptr);
  EXPECT_EQ(find_table(catalog, "Public", "orders"), nullptr);
  EXPECT_EQ(find_table(catalog, "nope", "orders"), nullptr);

  // Takes the first match in catalog order and returns its schema along with the name. Views are
  // found like tables, and case matters here too.
  EXPECT_EQ(find_table_by_name(catalog, "orders"), (Pair{"public", "orders"}));
  EXPECT_EQ(find_table_by_name(catalog, "recent"), (Pair{"public", "recent"}));
  EXPECT_EQ(find_table_by_name(catalog, "shadow"), (Pair{"public", "shadow"}))
      << "by name, every schema is searched";
  EXPECT_EQ(find_table_by_name(catalog, "log"), (Pair{"audit", "log"}));
  EXPECT_EQ(find_table_by_name(catalog, "LOG"), std::nullopt);

  Session s = Session::create();
  s.set_catalog(catalog);
  // 2 in the first "public", 1 in "audit" and 2 in the second "public" make 5: relations are
  // counted per schema entry, duplicates of a name included.
  EXPECT_EQ(s.table_count(), 5u) << "views count too";
  struct Row {
    std::optional<Pair> selected;
    bool found;
    int64_t row_count;
  } rows[] = {
      {Pair{"public", "orders"}, true, 12},
      {Pair{"public", "recent"}, true, 0},  // a view has no count
      {Pair{"audit", "missing"}, false, 0},
      {std::nullopt, false, 0},
  };
  // A row count of 0 is ambiguous: a view, a missing table and no selection all give it. Only
  // selected_table_info tells a relation that exists from one that does not.
  for (const Row& r : rows) {
    s.selected_table = r.selected;
    EXPECT_EQ(s.selected_row_count(), r.row_count);
    EXPECT_EQ(s.selected_table_info() != nullptr, r.found);
  }
}

TEST(ResultSummary, Texts) {
  // The rows are replaced below by 1000 identical ones; what stays from this call is the 12 ms.
  // The "+" in the text comes from the truncated flag, not from the number of rows.
  QueryResult truncated = rows_result({}, 12);
  truncated.rows.assign(1000, Row{CellValue::null()});
  truncated.truncated = true;
  // A statement without an affected count still reads "0 rows affected", the same as a count of 0.
  QueryResult no_count = affected_result(0, 0.05);
  no_count.affected.reset();
  struct Case {
    QueryResult result;
    const char* text;
  } cases[] = {
      {rows_result({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0.42),
       "15 rows \xC2\xB7 0.4 ms"},
      {truncated, "1000 rows+ \xC2\xB7 12.0 ms"},
      {rows_result({}, 0), "0 rows \xC2\xB7 0.0 ms"},
      {rows_result({1}, 2.96), "1 rows \xC2\xB7 3.0 ms"},
      {affected_result(3, 1.2), "3 rows affected \xC2\xB7 1.2 ms"},
      {no_count, "0 rows affected \xC2\xB7 0.1 ms"},
      {affected_result(std::numeric_limits<uint64_t>::max(), 123456.75),
       "18446744073709551615 rows affected \xC2\xB7 123456.8 ms"},
  };
  // Times are rounded to one decimal: 0.42 gives 0.4, 2.96 gives 3.0 and 123456.75 gives 123456.8.
  // The word stays "rows" for a single row, and the largest uint64_t must print in full, which a
  // signed conversion would turn into -1.
  for (const Case& c : cases) EXPECT_EQ(summary(c.result), c.text);
}

}  // namespace
}  // namespace cobble
