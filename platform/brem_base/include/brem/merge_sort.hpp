// A stable merge sort that is defined for every comparison.
//
// std::sort and std::stable_sort require a strict weak order; handed anything
// else (a comparison with NaN equal to every number, say) they may read outside
// the range and crash. This sort only ever compares two elements of the range,
// so an inconsistent comparison still yields some permutation of the input.
// For a strict weak order the result is the one std::stable_sort gives: a
// stable sort's output is unique.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace brem {

// Sorts `items` by `less(a, b)` (a goes before b), keeping elements that
// neither precedes in their input order. Needs T default-constructible and
// movable; allocates one buffer of items.size() elements.
template <class T, class Less>
void stable_merge_sort(std::span<T> items, Less less) {
  const size_t n = items.size();
  if (n < 2) return;

  // Short runs by insertion sort: an element moves left only past elements
  // it strictly precedes, which keeps equal ones in order.
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(lo + kRun, n);
    for (size_t i = lo + 1; i < hi; ++i) {
      for (size_t j = i; j > lo && less(items[j], items[j - 1]); --j)
        std::swap(items[j], items[j - 1]);
    }
  }
  if (n <= kRun) return;

  // Bottom-up merges, back and forth between the items and one buffer. Every
  // index read is bounded by its own run's end, whatever `less` answers.
  std::vector<T> buffer(n);
  std::span<T> from = items, to = buffer;
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right element goes first only when it strictly precedes: stable.
        if (less(from[j], from[i]))
          to[k++] = std::move(from[j++]);
        else
          to[k++] = std::move(from[i++]);
      }
      while (i < mid) to[k++] = std::move(from[i++]);
      while (j < hi) to[k++] = std::move(from[j++]);
    }
    std::swap(from, to);
  }
  if (from.data() != items.data()) std::move(from.begin(), from.end(), items.begin());
}

template <class T, class Less>
void stable_merge_sort(std::vector<T>& items, Less less) {
  stable_merge_sort(std::span<T>(items), std::move(less));
}

}  // namespace brem
