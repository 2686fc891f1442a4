/*
 * Renders the trace coverage as three tables: the overall numbers, then the groups by type and by
 * domain. traceSummaryTable parses the answer once and passes it to groupTable for each grouping.
 * The member list kCounts drives headings and cells alike, so a column added there appears in all
 * three tables in the same place.
 */
#include "client/trace_summary_table.h"

#include <array>
#include <vector>

#include "client/answer_view.h"
#include "client/error.h"
#include "client/text_table.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

// The counted members and their column words, in the order they are shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCounts = {{
    {"total", "启用需求"},
    {"no_upstream", "无上游"},
    {"unverified", "未验证"},
    {"suspect", "有可疑追溯"},
}};

std::string countOf(const bj::value& v, std::string_view key) {
  return std::to_string(integerOf(v, key));
}

// One table of the groups under `key`, headed by `title` and `column`.
std::string groupTable(const bj::value& summary, std::string_view key, std::string_view title,
                       std::string_view column) {
  // The first row is the heading, filled from kCounts so that its columns match the group rows
  // below; with no groups it is the only row.
  std::vector<TextRow> rows = {{std::string(column)}};
  for (const auto& [member, words] : kCounts) rows[0].emplace_back(words);
  for (const auto& group : arrayOf(summary, key)) {
    TextRow row = {textOf(group, "name")};
    for (const auto& [member, words] : kCounts) row.push_back(countOf(group, member));
    rows.push_back(std::move(row));
  }
  return "\n" + std::string(title) + "\n" + textTable(rows);
}

}  // namespace

Result<std::string> traceSummaryTable(std::string_view answer) {
  TRY_ASSIGN(bj::value summary, parseAnswerObject(answer));
  std::vector<TextRow> numbers;
  for (const auto& [member, words] : kCounts) {
    // Here the counts run downwards, one row per member, whereas groupTable sets them side by
    // side.
    numbers.push_back({std::string(words), countOf(summary, member)});
  }
  return textTable(numbers) + groupTable(summary, "by_type", "按需求类型：", "类型") +
         groupTable(summary, "by_domain", "按功能领域：", "领域");
}

}  // namespace vantrel::client
