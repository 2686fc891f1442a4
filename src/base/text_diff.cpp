// Lines are compared first, so that a long text with a few edited paragraphs costs about one
// pass over it; the tokens of each replaced block of lines are compared next. Both levels
// share one budget: a block that would cost more is reported as deleted and inserted whole.
#include "base/text_diff.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "base/sequence_match.h"
#include "base/text.h"
#include "base/text_tokens.h"

namespace vantrel::text {

namespace {

// About 20 ms of searching for one whole difference.
constexpr int64_t kStepBudget = 20'000'000;
// Edits one search may find; the trace of a search that succeeds is this squared (4 MB at
// 1,000). A block that needs more was rewritten rather than edited, and reads better replaced
// whole.
constexpr int kMaxEdits = 1000;

constexpr std::string_view kKept = "kept";
constexpr std::string_view kInserted = "inserted";
constexpr std::string_view kDeleted = "deleted";

// Appends segments, joining a segment to the last one when they share an op.
class Segments {
 public:
  void add(std::string_view op, std::string_view text) {
    if (text.empty()) return;
    if (!out_.empty() && out_.back().op == op) {
      out_.back().text.append(text);
    } else {
      out_.push_back({std::string(op), std::string(text)});
    }
  }
  // A stretch that differs: the deletion first, as the header promises.
  void replace(std::string_view before, std::string_view after) {
    add(kDeleted, before);
    add(kInserted, after);
  }
  std::vector<DiffSegment> take() { return std::move(out_); }

 private:
  std::vector<DiffSegment> out_;
};

// The text that pieces [from, to) of one text span; pieces are consecutive views of it.
std::string_view joined(std::span<const std::string_view> pieces, size_t from, size_t to) {
  if (from >= to) return {};
  const char* begin = pieces[from].data();
  return {begin, static_cast<size_t>(pieces[to - 1].data() + pieces[to - 1].size() - begin)};
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < s.size();) {
    size_t end = s.find('\n', start);
    end = end == std::string_view::npos ? s.size() : end + 1;
    out.push_back(s.substr(start, end - start));
    start = end;
  }
  return out;
}

// Equal pieces get equal small numbers, so that the search compares integers.
std::vector<uint32_t> numbered(std::span<const std::string_view> pieces,
                               std::unordered_map<std::string_view, uint32_t>& ids) {
  std::vector<uint32_t> out;
  out.reserve(pieces.size());
  for (std::string_view p : pieces) {
    out.push_back(ids.emplace(p, static_cast<uint32_t>(ids.size())).first->second);
  }
  return out;
}

// Keeps the pieces the two sequences share (a longest common subsequence of them) and hands
// every stretch between kept pieces to `differ` as the before and after text it spans.
template <class Differ>
void align(std::span<const std::string_view> a, std::span<const std::string_view> b,
           MatchBudget& budget, Segments& out, Differ&& differ) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  out.add(kKept, joined(a, 0, head));
  const auto midA = a.subspan(head, a.size() - head - tail);
  const auto midB = b.subspan(head, b.size() - head - tail);

  std::vector<MatchedPair> kept;
  if (!midA.empty() && !midB.empty()) {
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(midA.size() + midB.size());
    const auto numA = numbered(midA, ids);
    const auto numB = numbered(midB, ids);
    // Given up, the whole stretch is one block for `differ`, which out of budget gives up at
    // once as well.
    kept = longestCommonSubsequence(numA, numB, kMaxEdits, budget).value_or(kept);
  }
  size_t i = 0, j = 0;
  for (const MatchedPair& p : kept) {
    if (p.before > i || p.after > j) differ(joined(midA, i, p.before), joined(midB, j, p.after));
    out.add(kKept, midA[p.before]);
    i = p.before + 1;
    j = p.after + 1;
  }
  if (i < midA.size() || j < midB.size()) {
    differ(joined(midA, i, midA.size()), joined(midB, j, midB.size()));
  }
  out.add(kKept, joined(a, a.size() - tail, a.size()));
}

void diffTokensOf(std::string_view before, std::string_view after, MatchBudget& budget,
                  Segments& out) {
  if (before.empty() || after.empty() || budget.steps <= 0) {
    out.replace(before, after);
    return;
  }
  const auto a = diffTokens(before);
  const auto b = diffTokens(after);
  align(a, b, budget, out, [&](std::string_view x, std::string_view y) { out.replace(x, y); });
}

// Folds a short kept stretch between two changes into them: "quick brown" to "slow red" reads
// better as one replacement than as two around a kept blank. A kept stretch goes when it is no
// longer, in characters, than the larger side of the change on either side of it; a change
// grown so may take the stretch before it in turn.
std::vector<DiffSegment> foldShortKept(std::vector<DiffSegment> segments) {
  // A kept stretch, or a change; lengths in characters.
  struct Item {
    bool kept = false;
    std::string text, deleted, inserted;
    size_t text_chars = 0, deleted_chars = 0, inserted_chars = 0;
    size_t size() const { return kept ? text_chars : std::max(deleted_chars, inserted_chars); }
  };
  std::vector<Item> items;
  for (DiffSegment& s : segments) {
    if (s.op == kKept) {
      Item kept;
      kept.kept = true;
      kept.text_chars = runeCount(s.text);
      kept.text = std::move(s.text);
      items.push_back(std::move(kept));
      continue;
    }
    if (items.empty() || items.back().kept) items.push_back({});
    if (s.op == kDeleted) {
      items.back().deleted_chars = runeCount(s.text);
      items.back().deleted = std::move(s.text);
    } else {
      items.back().inserted_chars = runeCount(s.text);
      items.back().inserted = std::move(s.text);
    }
  }
  std::vector<Item> out;
  for (Item& item : items) {
    // Items alternate, so below a kept one on `out` is a change. Appending to that change
    // keeps a long run of folds linear.
    while (!item.kept && out.size() >= 2 && out.back().kept && out.back().size() <= item.size() &&
           out.back().size() <= out[out.size() - 2].size()) {
      const Item kept = std::move(out.back());
      out.pop_back();
      Item merged = std::move(out.back());
      out.pop_back();
      merged.deleted.append(kept.text).append(item.deleted);
      merged.inserted.append(kept.text).append(item.inserted);
      merged.deleted_chars += kept.text_chars + item.deleted_chars;
      merged.inserted_chars += kept.text_chars + item.inserted_chars;
      item = std::move(merged);
    }
    out.push_back(std::move(item));
  }
  Segments result;
  for (const Item& item : out) {
    if (item.kept) {
      result.add(kKept, item.text);
    } else {
      result.replace(item.deleted, item.inserted);
    }
  }
  return result.take();
}

}  // namespace

std::vector<DiffSegment> diffText(std::string_view before, std::string_view after) {
  if (before == after) {
    if (before.empty()) return {};
    return {{std::string(kKept), std::string(before)}};
  }
  Segments out;
  MatchBudget budget{kStepBudget};
  const auto a = lines(before);
  const auto b = lines(after);
  align(a, b, budget, out,
        [&](std::string_view x, std::string_view y) { diffTokensOf(x, y, budget, out); });
  return foldShortKept(out.take());
}

}  // namespace vantrel::text
