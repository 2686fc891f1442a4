// A longest common subsequence of two sequences of small integers (Myers' O(ND) algorithm),
// given up when it would cost more than the caller allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel::text {

// What one difference may still spend, in steps of the algorithm's inner loop (one step is a
// few machine instructions). Shared by every comparison of one difference, so that the whole
// stays bounded however many blocks it has.
struct MatchBudget {
  int64_t steps = 0;
};

// An element kept: a[before] == b[after].
struct MatchedPair {
  size_t before = 0;
  size_t after = 0;
  bool operator==(const MatchedPair&) const = default;
};

// The pairs of a longest common subsequence of `a` and `b`, increasing in both indices; none
// when the budget runs out or the sequences differ in more than `maxEdits` insertions and
// deletions of elements that both have (the memory the search keeps grows with the square of
// that number; elements only one side has are left out of the search).
std::optional<std::vector<MatchedPair>> longestCommonSubsequence(std::span<const uint32_t> a,
                                                                 std::span<const uint32_t> b,
                                                                 int maxEdits, MatchBudget& budget);

}  // namespace vantrel::text
