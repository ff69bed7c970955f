#include "brem/merge_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct Item {
  int key = 0;
  size_t origin = 0;  // input position, to see stability
  bool operator==(const Item&) const = default;
};

std::vector<Item> random_items(std::mt19937& rng, size_t n, int distinct) {
  std::uniform_int_distribution<int> key(0, distinct - 1);
  std::vector<Item> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = {key(rng), i};
  return v;
}

// For a strict weak order the result is std::stable_sort's, at sizes around
// the run length and the merge widths, with many and with few equal keys.
TEST(StableMergeSort, MatchesStdStableSortForAStrictWeakOrder) {
  std::mt19937 rng(7);
  auto by_key = [](const Item& a, const Item& b) { return a.key < b.key; };
  for (size_t n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 257, 1000, 4099}) {
    for (int distinct : {1, 3, 1000}) {
      std::vector<Item> mine = random_items(rng, n, distinct);
      std::vector<Item> theirs = mine;
      brem::stable_merge_sort(mine, by_key);
      std::stable_sort(theirs.begin(), theirs.end(), by_key);
      ASSERT_EQ(mine, theirs) << "n=" << n << " distinct=" << distinct;
    }
  }
  // Reversed and already sorted inputs.
  std::vector<Item> down(300);
  for (size_t i = 0; i < down.size(); ++i) down[i] = {static_cast<int>(300 - i / 2), i};
  std::vector<Item> expect = down;
  std::stable_sort(expect.begin(), expect.end(), by_key);
  brem::stable_merge_sort(down, by_key);
  EXPECT_EQ(down, expect);
  brem::stable_merge_sort(down, by_key);
  EXPECT_EQ(down, expect);
}

// A comparison that is no order at all (random answers, or NaN equal to
// every number) is only ever asked about elements of the range, and the
// outcome is still a permutation of the input.
TEST(StableMergeSort, AnyComparisonGivesAPermutation) {
  std::mt19937 rng(11);
  for (size_t n : {2, 17, 64, 1000}) {
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    size_t asked = 0;
    std::bernoulli_distribution coin(0.5);
    brem::stable_merge_sort(v, [&](size_t a, size_t b) {
      EXPECT_LT(a, n);
      EXPECT_LT(b, n);
      ++asked;
      return coin(rng);
    });
    EXPECT_GT(asked, 0u);
    std::vector<size_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i) << "n=" << n;
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values;
  for (int i = 0; i < 500; ++i) values.push_back(i % 3 == 0 ? nan : static_cast<double>(i % 17));
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  brem::stable_merge_sort(order, [&](size_t a, size_t b) {
    if (std::isnan(values[a]) || std::isnan(values[b])) return false;
    return values[a] < values[b];
  });
  std::vector<size_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
}

}  // namespace
