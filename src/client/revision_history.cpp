/*
 * Renders one page of a revision list as a table. historyTable parses the answer, makes a
 * five-cell row for each item and, where versions are unrecorded, a one-cell row after it;
 * textTable then aligns them and a line with the totals follows. The last cell comes from
 * changeSummary, which joins the pieces of changeText, or from linkSummary when the item carries a
 * link. localTime moves the instants into the caller's zone.
 */
#include "client/revision_history.h"

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "base/time.h"
#include "client/answer_view.h"
#include "client/error.h"
#include "client/link_labels.h"
#include "client/revision_labels.h"
#include "client/text_table.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNobody = "—";
constexpr std::string_view kGap = "未记录的修订 ";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSectionActions = {{
    {"added", "已新增"},
    {"removed", "已删除"},
    {"edited", "已修改"},
    {"moved", "已移动"},
    {"retagged", "标签已变更"},
}};

// Picks one of three forms: a section gets its label and action, a field with "from" or "to" gets
// the arrow form, and other fields get their counts. A field with none of these shows its label
// alone.
std::string changeText(const bj::value& change) {
  const std::string field = textOf(change, "field");
  const std::string action = textOf(change, "action");
  if (field == "section") {
    std::string out = sectionLabel(textOf(change, "tag"), flagOf(change, "is_default"),
                                   flagOf(change, "is_summary"), integerOf(change, "section_id"));
    for (auto [key, words] : kSectionActions) {
      if (key == action) return out + std::string(words);
    }
    // An action without an entry is shown by its key, set off by a blank; the Chinese words above
    // join the label directly, as in "默认描述已修改".
    return out + " " + action;
  }
  std::string out = fieldLabel(field);
  if (memberOf(change, "from") || memberOf(change, "to")) {
    return out + " " + textOf(change, "from") + "→" + textOf(change, "to");
  }
  const int64_t added = integerOf(change, "added");
  const int64_t removed = integerOf(change, "removed");
  // A zero count is left out: added 2 and removed 0 give "标签 +2".
  if (added) out += " +" + std::to_string(added);
  if (removed) out += " −" + std::to_string(removed);
  return out;
}

// "派生自 SYSTEM-0012 客户对时": the link as seen from the requirement whose history it is.
std::string linkSummary(const bj::value& link) {
  const bj::value& other = memberOrNull(link, "other");
  return roleLabel(textOf(link, "role"), textOf(link, "direction") == "outgoing") + " " +
         textOf(other, "requirement_code") + " " + textOf(other, "name");
}

}  // namespace

std::string changeSummary(const bj::array& changes) {
  std::string out;
  for (const auto& change : changes) {
    if (!out.empty()) out += "; ";
    out += changeText(change);
  }
  return out;
}

std::string localTime(const std::string& instant, const cctz::time_zone& zone) {
  std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> t;
  // The "Z" in the pattern is a literal, so only UTC instants are read; one with an offset such as
  // "+08:00" fails and is returned unchanged. %E*S accepts fractional seconds, which the output
  // format then drops.
  if (!cctz::parse("%Y-%m-%dT%H:%M:%E*SZ", instant, cctz::utc_time_zone(), &t)) return instant;
  return cctz::format("%Y-%m-%d %H:%M:%S", t, zone);
}

Result<std::string> historyTable(std::string_view answer, const cctz::time_zone& zone) {
  TRY_ASSIGN(bj::value page, parseAnswerObject(answer));
  const bj::value* items = memberOf(page, "items");
  // Only a missing or non-array "items" is an error; an empty array still gives the heading row
  // and the totals.
  if (!items || !items->is_array()) return invalidAnswer("items");

  // Rows of cells; a gap is one cell that spans the row.
  std::vector<TextRow> rows = {{"版本", "时间", "操作人", "类型", "变更"}};
  for (const auto& item : items->get_array()) {
    const bj::value* restoredFrom = memberOf(item, "restored_from");
    std::string actor = textOf(item, "actor");
    std::string summary = changeSummary(arrayOf(item, "changes"));
    // A link event changes nothing of the requirement; its row names the link instead.
    if (const bj::value* link = memberOf(item, "link"); link && link->is_object()) {
      summary = linkSummary(*link);
    }
    // Empty actor and summary cells become a dash. The version is read as an integer or else left
    // out of kindLabel, so a "restored" item without a usable restored_from reads "恢复" with no
    // number.
    rows.push_back(
        {"v" + std::to_string(integerOf(item, "version")),
         localTime(textOf(item, "recorded_at"), zone),
         actor.empty() ? std::string(kNobody) : std::move(actor),
         kindLabel(textOf(item, "kind"), restoredFrom && restoredFrom->is_int64()
                                             ? std::optional<int64_t>(restoredFrom->get_int64())
                                             : std::nullopt),
         summary.empty() ? std::string(kNobody) : std::move(summary)});
    // The list runs from newest to oldest, so the gap before a revision belongs below its row: v7
    // with a gap from 4 to 6 is followed by "未记录的修订 v4–v6".
    if (const bj::value* gap = memberOf(item, "unrecorded_before"); gap && gap->is_object()) {
      rows.push_back(
          {std::string(kGap) + versionRange(integerOf(*gap, "from"), integerOf(*gap, "to"))});
    }
  }

  std::string out = textTable(rows);
  out += "共 " + std::to_string(integerOf(page, "total")) + " 条修订，第 " +
         std::to_string(integerOf(page, "page")) + " 页，每页 " +
         std::to_string(integerOf(page, "page_size")) + " 条\n";
  return out;
}

}  // namespace vantrel::client
