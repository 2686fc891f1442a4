/*
 * Renders the links answer as text: a heading for the requirement itself, a table and a closing
 * count. The answer must parse as an object with an items array before any text is built. The
 * direction of a link picks both the wording of its role and the side whose version counts as
 * current, so self must already carry the requirement's version.
 */
#include "client/links_table.h"

#include <vector>

#include "client/answer_view.h"
#include "client/error.h"
#include "client/link_labels.h"
#include "client/text_table.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNone = "—";
constexpr std::string_view kSuspect = "可疑";
constexpr std::string_view kNoLinks = "没有追溯关系\n";

// "v4 / v5": the upstream version last confirmed and the upstream's current one. The upstream
// is the other end of an outgoing link and this requirement for an incoming one.
std::string reviewCell(const bj::value& link, const bj::value& other, bool outgoing,
                       const LinkedRequirement& self) {
  const bj::value* reviewed = memberOf(link, "reviewed_version");
  // Absent, null and non-numeric values all give the dash, so no made-up version is shown.
  if (!reviewed || !reviewed->is_number()) return std::string(kNone);
  // With reviewed_version 4, an outgoing link whose other end is at 5 shows "v4 / v5"; an incoming
  // one shows "v4 / v4" while self is at 4.
  const int64_t current = outgoing ? integerOf(other, "version") : self.version;
  return "v" + std::to_string(integerOf(link, "reviewed_version")) + " / v" +
         std::to_string(current);
}

}  // namespace

Result<std::string> linksTable(std::string_view answer, const LinkedRequirement& self) {
  TRY_ASSIGN(bj::value page, parseAnswerObject(answer));
  const bj::value* items = memberOf(page, "items");
  if (!items || !items->is_array()) return invalidAnswer("items");

  std::string out = self.code + " " + self.name + " v" + std::to_string(self.version) + "\n";
  // An empty list keeps the heading but gets neither column titles nor a count.
  if (items->get_array().empty()) return out + std::string(kNoLinks);
  std::vector<TextRow> rows = {{"链接", "关系", "需求", "名称", "状态", "可疑", "确认 / 当前"}};
  int64_t suspect = 0;
  for (const auto& link : items->get_array()) {
    const bj::value& other = memberOrNull(link, "other");
    const bool outgoing = textOf(link, "direction") == "outgoing";
    const bool isSuspect = flagOf(link, "suspect");
    // Adds 1 for true. The same flag fills the cell below, so the total matches the marks in the
    // column.
    suspect += isSuspect;
    rows.push_back(
        {std::to_string(integerOf(link, "id")), roleLabel(textOf(link, "role"), outgoing),
         textOf(other, "requirement_code"), textOf(other, "name"), textOf(other, "status"),
         isSuspect ? std::string(kSuspect) : "", reviewCell(link, other, outgoing, self)});
  }
  out += textTable(rows);
  out += "共 " + std::to_string(items->get_array().size()) + " 条追溯关系";
  // Three links with one suspect end in "共 3 条追溯关系，其中可疑 1 条"; without suspects the second clause
  // is dropped.
  if (suspect) out += "，其中可疑 " + std::to_string(suspect) + " 条";
  return out + "\n";
}

}  // namespace vantrel::client
