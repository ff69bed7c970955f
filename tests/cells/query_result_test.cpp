#include "cells/query_result.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace cobble {
namespace {

// Runs the collection loop every engine runs, over `total` rows made by `make`.
template <class Make>
QueryResult collect(size_t total, Make make) {
  RowCollector c;
  for (size_t i = 0; i < total; ++i) {
    if (c.full()) {
      c.mark_more_rows();
      break;
    }
    if (!c.offer(make(i))) break;
  }
  return c.finish({"n"}, std::chrono::steady_clock::now());
}

TEST(RowCollection, RowLimit) {
  auto one = [](size_t i) { return Row{CellValue::integer(static_cast<int64_t>(i))}; };
  QueryResult exact = collect(1000, one);
  EXPECT_EQ(exact.rows.size(), 1000u);
  EXPECT_FALSE(exact.truncated);
  QueryResult over = collect(1001, one);
  EXPECT_EQ(over.rows.size(), 1000u);
  EXPECT_TRUE(over.truncated);
}

TEST(RowCollection, FinishedResultReturnsRowsEvenWhenEmpty) {
  // The worker reads the catalog again only after statements without rows:
  // a SELECT that found nothing must still read as one that returns rows.
  for (size_t total : {0u, 3u}) {
    QueryResult r = collect(total, [](size_t) { return Row{CellValue::null()}; });
    EXPECT_TRUE(r.returns_rows) << total;
    EXPECT_FALSE(r.affected) << total;
    EXPECT_EQ(r.columns, std::vector<std::string>{"n"}) << total;
    EXPECT_EQ(r.rows.size(), total);
    EXPECT_FALSE(r.truncated) << total;
  }
}

TEST(RowCollection, CellBudget) {
  // 200 columns: 500 rows make exactly 100000 cells; row 501 is dropped.
  auto wide = [](size_t) { return Row(200, CellValue::null()); };
  QueryResult r = collect(501, wide);
  EXPECT_EQ(r.rows.size(), 500u);
  EXPECT_TRUE(r.truncated);
  EXPECT_FALSE(collect(500, wide).truncated);
}

TEST(RowCollection, ByteBudget) {
  // 16000-byte texts: 524 rows fit in 8 MiB (8384000 bytes), the 525th does not.
  auto big = [](size_t) { return Row{CellValue::text(std::string(16000, 'x'))}; };
  QueryResult r = collect(600, big);
  EXPECT_EQ(r.rows.size(), 524u);
  EXPECT_TRUE(r.truncated);
}

// 600 texts of 16384 bytes come to 9830400, over the 8388608 allowed. The first row gets no
// exception, so a result can be truncated and empty.
TEST(RowCollection, FirstRowAloneOverBudget) {
  Row huge(600, CellValue::text(std::string(16384, 'y')));  // ~9.8 MB
  RowCollector c;
  EXPECT_FALSE(c.offer(huge));
  EXPECT_TRUE(c.truncated());
  EXPECT_EQ(c.row_count(), 0u);
}

TEST(RowCollection, BudgetSumsSaturate) {
  Row one{CellValue::integer(1)};
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  // An integer costs 8 bytes, so a wrapping sum would give 7 and appear to fit.
  EXPECT_FALSE(row_fits_budget(max, 0, one));
  EXPECT_FALSE(row_fits_budget(0, max, one));
  // Landing exactly on both limits fits; one byte more, as below, does not.
  EXPECT_TRUE(row_fits_budget(kMaxResultBytes - 8, kMaxResultCells - 1, one));
  EXPECT_FALSE(row_fits_budget(kMaxResultBytes - 7, 0, one));
}

TEST(QueryResult, EmptyStatementResult) {
  QueryResult e = QueryResult::empty();
  EXPECT_FALSE(e.affected);
  EXPECT_TRUE(e.columns.empty());
  EXPECT_TRUE(e.rows.empty());
  EXPECT_EQ(e.elapsed_ms, 0.0);
  EXPECT_FALSE(e.returns_rows);
  EXPECT_FALSE(e.truncated);
}

TEST(QueryResult, ElapsedMilliseconds) {
  auto outer = std::chrono::steady_clock::now();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  double ms = elapsed_ms(start);
  // Bounded by a wider measurement around it, however long the sleep took.
  double outer_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - outer).count();
  EXPECT_GE(ms, 3.0);
  EXPECT_LE(ms, outer_ms);
}

}  // namespace
}  // namespace cobble
