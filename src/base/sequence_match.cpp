#include "base/sequence_match.h"

#include <algorithm>

namespace vantrel::text {

namespace {

// Elements that the other sequence lacks can never be kept: the search runs without them,
// which leaves a text whose lines were mostly rewritten with few edits to search through.
struct Reduced {
  std::vector<uint32_t> values;
  std::vector<size_t> origin;  // index in the full sequence of each value
};

Reduced shared(std::span<const uint32_t> seq, const std::vector<bool>& inOther) {
  Reduced r;
  r.values.reserve(seq.size());
  r.origin.reserve(seq.size());
  for (size_t i = 0; i < seq.size(); ++i) {
    if (inOther[seq[i]]) {
      r.values.push_back(seq[i]);
      r.origin.push_back(i);
    }
  }
  return r;
}

// Myers' greedy forward search. After step d, V[k] is the furthest x reached on diagonal
// k = x - y with d edits. Answers the number of edits, or none beyond `limit` or the budget.
// With `trace`, the V of every step is appended to it (d² values before step d) to walk back.
std::optional<int> search(std::span<const uint32_t> a, std::span<const uint32_t> b, int limit,
                          MatchBudget& budget, std::vector<int>* trace) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  limit = std::min(n + m, limit);
  const int off = limit + 1;
  std::vector<int> v(2 * static_cast<size_t>(limit) + 3, 0);
  for (int d = 0; d <= limit; ++d) {
    budget.steps -= 2 * d + 1;
    if (budget.steps < 0) return std::nullopt;
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1]
                                                                       : v[off + k - 1] + 1;
      int y = x - k;
      const int from = x;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      budget.steps -= x - from;
      v[off + k] = x;
      if (x >= n && y >= m) return d;
    }
    if (trace) trace->insert(trace->end(), v.begin() + off - d, v.begin() + off + d + 1);
  }
  return std::nullopt;
}

// The kept pairs of a search that took `edits` steps, walking back from the end: each step's
// edit, then the diagonal run that followed it.
std::vector<MatchedPair> walkBack(const std::vector<int>& trace, int edits, int n, int m) {
  std::vector<MatchedPair> pairs;
  int x = n, y = m;
  for (int e = edits; e > 0; --e) {
    const int* prev = trace.data() + static_cast<size_t>(e - 1) * (e - 1) + (e - 1);
    const int k = x - y;
    const bool down = k == -e || (k != e && prev[k - 1] < prev[k + 1]);
    const int prevK = down ? k + 1 : k - 1;
    const int prevX = prev[prevK];
    const int runX = down ? prevX : prevX + 1;
    while (x > runX) {
      --x, --y;
      pairs.push_back({static_cast<size_t>(x), static_cast<size_t>(y)});
    }
    x = prevX;
    y = prevX - prevK;
  }
  while (x > 0) {
    --x, --y;
    pairs.push_back({static_cast<size_t>(x), static_cast<size_t>(y)});
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

// Searches twice: first for the number of edits alone, which needs no memory beyond one V, so
// that a search given up has cost only steps; then, knowing it succeeds, with the trace.
std::optional<std::vector<MatchedPair>> myers(std::span<const uint32_t> a,
                                              std::span<const uint32_t> b, int maxEdits,
                                              MatchBudget& budget) {
  const auto edits = search(a, b, maxEdits, budget, nullptr);
  if (!edits) return std::nullopt;
  std::vector<int> trace;
  trace.reserve(static_cast<size_t>(*edits) * *edits);
  MatchBudget again{budget.steps};  // the first search proved this one affordable
  search(a, b, *edits, again, &trace);
  budget.steps = again.steps;
  return walkBack(trace, *edits, static_cast<int>(a.size()), static_cast<int>(b.size()));
}

}  // namespace

std::optional<std::vector<MatchedPair>> longestCommonSubsequence(std::span<const uint32_t> a,
                                                                 std::span<const uint32_t> b,
                                                                 int maxEdits,
                                                                 MatchBudget& budget) {
  if (a.empty() || b.empty()) return std::vector<MatchedPair>{};
  uint32_t top = 0;
  for (uint32_t x : a) top = std::max(top, x);
  for (uint32_t x : b) top = std::max(top, x);
  std::vector<bool> inA(static_cast<size_t>(top) + 1), inB(static_cast<size_t>(top) + 1);
  for (uint32_t x : a) inA[x] = true;
  for (uint32_t x : b) inB[x] = true;
  budget.steps -= static_cast<int64_t>(a.size() + b.size());
  const Reduced ra = shared(a, inB);
  const Reduced rb = shared(b, inA);
  auto pairs = myers(ra.values, rb.values, maxEdits, budget);
  if (!pairs) return std::nullopt;
  for (MatchedPair& p : *pairs) p = {ra.origin[p.before], rb.origin[p.after]};
  return pairs;
}

}  // namespace vantrel::text
