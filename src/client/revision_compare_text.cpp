/*
 * Builds the comparison text from the service's JSON answer. compareText parses it, takes the two
 * version numbers that label the sides, then appends a block per changed field and a block per
 * changed section, in the answer's order. Field values are compared here, entry by entry, while a
 * section's text arrives as segments that linesOfSegments and unifiedHunks turn into hunks. The
 * helpers return their piece of text and share no state.
 */
#include "client/revision_compare_text.h"

#include <algorithm>
#include <vector>

#include "client/answer_view.h"
#include "client/error.h"
#include "client/revision_labels.h"
#include "client/unified_lines.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNoSection = "（无）";

// A string gives one line and an array one line per string in it. A missing value, or one of
// another type, gives no lines, so that side of the diff prints nothing.
std::vector<std::string> valueLines(const bj::value* v) {
  std::vector<std::string> out;
  if (v && v->is_string()) out.emplace_back(v->get_string());
  if (v && v->is_array()) {
    for (const auto& element : v->get_array()) {
      if (element.is_string()) out.emplace_back(element.get_string());
    }
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// "--- 名称 (v3)" and "+++ 名称 (v7)".
std::string sides(const std::string& oldName, const std::string& newName, const std::string& from,
                  const std::string& to) {
  return "--- " + oldName + " (" + from + ")\n+++ " + newName + " (" + to + ")\n";
}

// A scalar shows its old and new value; a list keeps its common entries as context.
std::string fieldText(const bj::value& change, const std::string& from, const std::string& to) {
  const std::string label = fieldLabel(textOf(change, "field"));
  std::string out = sides(label, label, from, to);
  const bj::value* oldValue = memberOf(change, "old");
  const bj::value* newValue = memberOf(change, "new");
  const std::vector<std::string> before = valueLines(oldValue);
  const std::vector<std::string> after = valueLines(newValue);
  // One array side is enough to treat the change as a list, so a value that appears or disappears
  // as a whole is still handled as entries. Old [a, b] and new [b, c] print "-a", " b" and "+c".
  const bool list = (oldValue && oldValue->is_array()) || (newValue && newValue->is_array());
  for (const auto& line : before) {
    out += (list && contains(after, line) ? " " : "-") + line + "\n";
  }
  // Common entries were already printed by the loop over the old values, so they are skipped here.
  // Membership ignores position, which means a mere reordering shows context lines in the old
  // order and no change marks.
  for (const auto& line : after) {
    if (!list || !contains(before, line)) out += "+" + line + "\n";
  }
  return out;
}

// An added section has no old side and a removed one no new side; the placeholder then stands in
// the "---" or "+++" line.
std::string nameOf(const bj::value* side, int64_t id) {
  if (!side || !side->is_object()) return std::string(kNoSection);
  return sectionLabel(textOf(*side, "tag"), flagOf(*side, "is_default"),
                      flagOf(*side, "is_summary"), id);
}

std::string yesNo(bool v) {
  return v ? "是" : "否";
}

// What happened to the section, in a few words: "已修改（内容、位置 2→3）".
std::string sectionHeadline(const bj::value& change, const std::string& name, bool textChanged) {
  const std::string kind = textOf(change, "change");
  if (kind == "added") return "## " + name + "：已新增\n";
  if (kind == "removed") return "## " + name + "：已删除\n";
  const bj::value* before = memberOf(change, "old");
  const bj::value* after = memberOf(change, "new");
  std::vector<std::string> parts;
  // A format change is named only when the text is the same; with changed text, "内容" stands alone
  // even if html_changed is set.
  if (textChanged) {
    parts.push_back("内容");
  } else if (flagOf(change, "html_changed")) {
    parts.push_back("格式");
  }
  if (before && after) {
    const std::string oldTag = textOf(*before, "tag");
    const std::string newTag = textOf(*after, "tag");
    if (oldTag != newTag) parts.push_back("标签 “" + oldTag + "”→“" + newTag + "”");
    // A flag is mentioned only when its two sides differ: is_summary going from false to true adds
    // "摘要 否→是".
    for (auto [key, words] : {std::pair{"is_summary", "摘要"}, std::pair{"is_default", "默认"}}) {
      const bool was = flagOf(*before, key);
      const bool is = flagOf(*after, key);
      if (was != is) parts.push_back(std::string(words) + " " + yesNo(was) + "→" + yesNo(is));
    }
    // Positions count from 0 in the answer; people count sections from 1.
    if (flagOf(change, "moved")) {
      parts.push_back("位置 " + std::to_string(integerOf(*before, "position") + 1) + "→" +
                      std::to_string(integerOf(*after, "position") + 1));
    }
  }
  std::string out = "## " + name + "：已修改";
  // The first part opens the bracket and later ones follow "、"; with no parts there is no bracket
  // at all, so the closing one below depends on the same condition.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "、" : "（") + parts[i];
  return out + (parts.empty() ? "\n" : "）\n");
}

std::string sectionText(const bj::value& change, const std::string& from, const std::string& to) {
  const int64_t id = integerOf(change, "section_id");
  const bj::value* before = memberOf(change, "old");
  const bj::value* after = memberOf(change, "new");
  std::vector<text::DiffSegment> segments;
  bool textChanged = false;
  for (const auto& s : arrayOf(change, "segments")) {
    segments.push_back({textOf(s, "op"), textOf(s, "text")});
    // Empty segments do not count as a change, otherwise the section would announce changed
    // content with no line to show for it.
    textChanged = textChanged || (segments.back().op != "kept" && !segments.back().text.empty());
  }
  const std::string oldName = nameOf(before, id);
  const std::string newName = nameOf(after, id);
  std::string out =
      sectionHeadline(change, after && after->is_object() ? newName : oldName, textChanged);
  // A section that was only moved, retagged or reformatted ends with its headline.
  if (textChanged) {
    out += sides(oldName, newName, from, to) + unifiedHunks(linesOfSegments(segments));
  }
  return out;
}

}  // namespace

Result<std::string> compareText(std::string_view answer) {
  TRY_ASSIGN(bj::value compared, parseAnswerObject(answer));
  const bj::value* fromSide = memberOf(compared, "from");
  const bj::value* toSide = memberOf(compared, "to");
  // Both sides must be present because their versions label the heading and the blocks; a missing
  // one makes the whole answer invalid.
  if (!fromSide || !toSide) return invalidAnswer("from, to");
  const std::string from = "v" + std::to_string(integerOf(*fromSide, "version"));
  const std::string to = "v" + std::to_string(integerOf(*toSide, "version"));
  std::string out = "需求 " + std::to_string(integerOf(compared, "requirement_id")) + "：" + from +
                    " → " + to + "\n";
  const bj::array& fields = arrayOf(compared, "fields");
  const bj::array& sections = arrayOf(compared, "sections");
  if (fields.empty() && sections.empty()) return out + "无差异\n";
  for (const auto& change : fields) out += fieldText(change, from, to);
  for (const auto& change : sections) out += sectionText(change, from, to);
  return out;
}

}  // namespace vantrel::client
