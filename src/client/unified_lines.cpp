#include "client/unified_lines.h"

#include <algorithm>
#include <string_view>

namespace vantrel::client {

namespace {

// Collects the lines between two points where both texts stand at the start of a line; only
// such a group can be shown as whole lines removed and added.
class LineGroups {
 public:
  explicit LineGroups(std::vector<DiffLine>& out) : out_(out) {}

  // Appends `text` to the old side, the new side or both, ending lines at each newline.
  void add(std::string_view text, bool toOld, bool toNew) {
    if (!toOld || !toNew) changed_ = changed_ || !text.empty();
    for (;;) {
      const size_t nl = text.find('\n');
      const std::string_view piece = text.substr(0, nl);
      if (toOld) oldLine_.append(piece);
      if (toNew) newLine_.append(piece);
      if (nl == text.npos) break;
      if (toOld) endLine(oldLine_, old_);
      if (toNew) endLine(newLine_, new_);
      text.remove_prefix(nl + 1);
      if (toOld && toNew) flushAtLineStart();
    }
    flushAtLineStart();
  }

  void finish() {
    if (!oldLine_.empty()) endLine(oldLine_, old_);
    if (!newLine_.empty()) endLine(newLine_, new_);
    flush();
    emitChanges();
  }

 private:
  static void endLine(std::string& partial, std::vector<std::string>& lines) {
    lines.push_back(std::move(partial));
    partial.clear();
  }

  void flushAtLineStart() {
    if (oldLine_.empty() && newLine_.empty()) flush();
  }

  // Lines the group's two sides share at its start and end stay unchanged.
  void flush() {
    if (!changed_) {
      for (auto& line : old_) unchanged(std::move(line));
    } else {
      size_t head = 0;
      while (head < old_.size() && head < new_.size() && old_[head] == new_[head]) ++head;
      size_t tail = 0;
      while (tail < old_.size() - head && tail < new_.size() - head &&
             old_[old_.size() - 1 - tail] == new_[new_.size() - 1 - tail]) {
        ++tail;
      }
      for (size_t i = 0; i < head; ++i) unchanged(std::move(old_[i]));
      for (size_t i = head; i < old_.size() - tail; ++i) removed_.push_back(std::move(old_[i]));
      for (size_t i = head; i < new_.size() - tail; ++i) added_.push_back(std::move(new_[i]));
      for (size_t i = old_.size() - tail; i < old_.size(); ++i) unchanged(std::move(old_[i]));
    }
    old_.clear();
    new_.clear();
    changed_ = false;
  }

  // Changed lines that touch each other show all removals before all additions, as diff -u
  // prints a replaced block.
  void unchanged(std::string line) {
    emitChanges();
    out_.push_back({' ', std::move(line)});
  }

  void emitChanges() {
    for (auto& line : removed_) out_.push_back({'-', std::move(line)});
    for (auto& line : added_) out_.push_back({'+', std::move(line)});
    removed_.clear();
    added_.clear();
  }

  std::vector<DiffLine>& out_;
  std::string oldLine_;
  std::string newLine_;
  std::vector<std::string> old_;
  std::vector<std::string> new_;
  bool changed_ = false;
  std::vector<std::string> removed_;  // changed lines not yet followed by an unchanged one
  std::vector<std::string> added_;
};

std::string range(size_t start, size_t count) {
  // As diff -u writes it: an empty range names the line before it.
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

}  // namespace

std::vector<DiffLine> linesOfSegments(const std::vector<text::DiffSegment>& segments) {
  std::vector<DiffLine> out;
  LineGroups groups(out);
  for (const auto& s : segments) {
    groups.add(s.text, s.op != "inserted", s.op != "deleted");
  }
  groups.finish();
  return out;
}

std::string unifiedHunks(const std::vector<DiffLine>& lines, size_t context) {
  std::string out;
  size_t i = 0;
  size_t oldNo = 1;  // the line numbers of lines[i]
  size_t newNo = 1;
  auto advance = [&](size_t to) {
    for (; i < to; ++i) {
      if (lines[i].mark != '+') ++oldNo;
      if (lines[i].mark != '-') ++newNo;
    }
  };
  auto isChange = [&](size_t k) { return lines[k].mark != ' '; };
  while (i < lines.size()) {
    size_t first = i;
    while (first < lines.size() && !isChange(first)) ++first;
    if (first == lines.size()) break;
    // The hunk runs until `context` unchanged lines follow its last change with no change
    // within twice that distance.
    size_t end = first;
    for (size_t k = first; k < lines.size(); ++k) {
      if (isChange(k)) {
        end = k + 1;
      } else if (k - end >= 2 * context) {
        break;
      }
    }
    const size_t from = std::max(i, first >= context ? first - context : 0);
    const size_t to = std::min(lines.size(), end + context);
    advance(from);
    size_t oldCount = 0;
    size_t newCount = 0;
    for (size_t k = from; k < to; ++k) {
      if (lines[k].mark != '+') ++oldCount;
      if (lines[k].mark != '-') ++newCount;
    }
    out += "@@ -" + range(oldNo, oldCount) + " +" + range(newNo, newCount) + " @@\n";
    for (size_t k = from; k < to; ++k) {
      out.push_back(lines[k].mark);
      out += lines[k].text;
      out.push_back('\n');
    }
    advance(to);
  }
  return out;
}

}  // namespace vantrel::client
