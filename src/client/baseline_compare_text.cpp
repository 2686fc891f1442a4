/*
 * Turns the JSON answer of a comparison into a heading, a line of counts and a table of
 * differences. The counts and the rows both walk kGroups, so they share one order and one set of
 * words. An answer that is not an object is a failure; members missing inside it read as empty
 * text, zero or a dash.
 */
#include "client/baseline_compare_text.h"

#include <array>
#include <vector>

#include "client/answer_view.h"
#include "client/error.h"
#include "client/text_table.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNone = "—";
constexpr std::string_view kCurrent = "当前";
constexpr std::string_view kSame = "无差异\n";
constexpr std::string_view kDiffHint = "查看变更：kestrumctl req diff 编号 起始版本 目标版本\n";

// The groups of the answer in the order they are shown, with the word each row starts with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kGroups = {{
    {"added", "新增"},
    {"removed", "移除"},
    {"changed", "变更"},
}};

// "基线 3 V2.0 发布", or "当前" for today's register (an id of null).
std::string sideName(const bj::value& side) {
  const bj::value* id = memberOf(side, "id");
  if (!id || !id->is_int64()) return std::string(kCurrent);
  return "基线 " + std::to_string(id->get_int64()) + " " + textOf(side, "name");
}

std::string versionOf(const bj::value& entry, std::string_view key) {
  const bj::value* v = memberOf(entry, key);
  // A missing or null version becomes a dash, so an entry with no from_version and a to_version of
  // 2 shows "— → v2".
  if (!v || !v->is_int64()) return std::string(kNone);
  return "v" + std::to_string(v->get_int64());
}

}  // namespace

Result<std::string> baselineCompareText(std::string_view answer) {
  TRY_ASSIGN(bj::value cmp, parseAnswerObject(answer));
  const bj::value& counts = memberOrNull(cmp, "counts");
  std::string out =
      sideName(memberOrNull(cmp, "from")) + " → " + sideName(memberOrNull(cmp, "to")) + "\n";
  std::string line;
  for (const auto& [key, word] : kGroups) {
    // Each group ends with a comma because the unchanged count follows: "新增 2，移除 0，变更 1，未变 40".
    line += std::string(word) + " " + std::to_string(integerOf(counts, key)) + "，";
  }
  out += line + "未变 " + std::to_string(integerOf(counts, "unchanged")) + "\n";

  std::vector<TextRow> rows = {{"变化", "编号", "版本", "状态", "名称"}};
  for (const auto& [key, word] : kGroups) {
    for (const auto& entry : arrayOf(cmp, key)) {
      rows.push_back({std::string(word), textOf(entry, "requirement_code"),
                      versionOf(entry, "from_version") + " → " + versionOf(entry, "to_version"),
                      textOf(entry, "status"), textOf(entry, "name")});
    }
  }
  // The heading row is in `rows` from the start, so a size of 1 means no entries. The entries
  // decide this, not the counts.
  if (rows.size() == 1) return out + std::string(kSame);
  out += "\n" + textTable(rows);
  // The suggested command needs a start and a target version, so it is offered just when something
  // is listed as changed.
  if (!arrayOf(cmp, "changed").empty()) out += kDiffHint;
  return out;
}

}  // namespace vantrel::client
