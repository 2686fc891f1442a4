/*
 * Turns the service's JSON answers about baselines into text for a terminal. Both public functions
 * parse their answers first and return the error if one is malformed, so a caller gets either a
 * complete text or none. The page's items then become rows of strings for textTable, and the
 * page's count line closes the text. The helpers shape single cells and keep no state between
 * calls.
 */
#include "client/baseline_table.h"

#include <vector>

#include "base/json_writer.h"
#include "base/text.h"
#include "client/answer_view.h"
#include "client/error.h"
#include "client/revision_history.h"
#include "client/text_table.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kNone = "—";
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kNoBaselines = "没有基线\n";
constexpr std::string_view kEmptyPage = "本页没有记录\n";
constexpr std::string_view kNoFilter = "无（全部需求）";
// Room left for the description once the other columns of a usual row have theirs.
constexpr size_t kDescriptionColumns = 24;

std::string orNone(std::string text) {
  return text.empty() ? std::string(kNone) : text;
}

// The text on one line: line breaks and tabs would tear a table's row apart.
std::string oneLine(std::string_view text) {
  // One byte replaces one byte, so the length stays the same, and UTF-8 sequences stay whole
  // because their bytes all lie above 0x7F.
  std::string out;
  out.reserve(text.size());
  for (char ch : text) out.push_back(ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : ch);
  return out;
}

// `text` cut to at most `columns` terminal columns, the cut marked by an ellipsis.
std::string clipped(const std::string& text, size_t columns) {
  if (displayWidth(text) <= columns) return text;
  // `columns` must be at least the ellipsis's width, or this unsigned subtraction wraps. With 24
  // columns and an ellipsis one column wide, 23 are left for text.
  const size_t room = columns - displayWidth(kEllipsis);
  size_t pos = 0;
  size_t width = 0;
  while (pos < text.size()) {
    size_t next = pos;
    text::decodeRune(text, next);
    const size_t w = displayWidth(std::string_view(text).substr(pos, next - pos));
    // A wide character is dropped whole: with room for 23 and 22 columns used, a two-column one
    // does not fit and the result ends one column short.
    if (width + w > room) break;
    width += w;
    pos = next;
  }
  return text.substr(0, pos) + std::string(kEllipsis);
}

// "共 3 个基线，第 1 页，每页 20 个".
std::string pageLine(const bj::value& page, std::string_view noun, std::string_view unit) {
  return "共 " + std::to_string(integerOf(page, "total")) + " " + std::string(unit) +
         std::string(noun) + "，第 " + std::to_string(integerOf(page, "page")) + " 页，每页 " +
         std::to_string(integerOf(page, "page_size")) + " " + std::string(unit) + "\n";
}

// The pointer leads into `page`, which must outlive it; both callers keep the parsed page as a
// local while they use the items.
Result<const bj::array*> itemsOf(const bj::value& page) {
  const bj::value* items = memberOf(page, "items");
  if (!items || !items->is_array()) return invalidAnswer("items");
  return &items->get_array();
}

// The members of the filter that select anything, as compact JSON: the service keeps every
// member, most of them empty.
std::string filterText(const bj::value* filter) {
  bj::object set;
  if (filter && filter->is_object()) {
    for (const auto& [key, value] : filter->get_object()) {
      // Null, an empty string, an empty array and false count as unset; a number stays even when
      // it is 0. {"q":"","tags":["a"],"all":false} comes out as {"tags":["a"]}.
      const bool empty = value.is_null() || (value.is_string() && value.get_string().empty()) ||
                         (value.is_array() && value.get_array().empty()) ||
                         (value.is_bool() && !value.get_bool());
      if (!empty) set[key] = value;
    }
  }
  if (set.empty()) return std::string(kNoFilter);
  json::Writer w(json::Writer::Html::Keep);
  w.value(set);
  return w.take();
}

}  // namespace

Result<std::string> baselineListTable(std::string_view answer, const cctz::time_zone& zone) {
  TRY_ASSIGN(bj::value page, parseAnswerObject(answer));
  TRY_ASSIGN(const bj::array* items, itemsOf(page));
  // An empty page alone does not mean that no baseline exists: with a total of 3, a page past the
  // end gets the empty-page text and still the count line.
  if (items->empty() && integerOf(page, "total") == 0) return std::string(kNoBaselines);
  std::string out;
  if (items->empty()) {
    out = std::string(kEmptyPage);
  } else {
    std::vector<TextRow> rows = {{"ID", "名称", "需求数", "创建时间", "创建人", "说明"}};
    for (const auto& b : *items) {
      // The description is flattened before it is clipped, so that the width is measured on the
      // text as shown; orNone comes last to catch an empty one.
      rows.push_back({std::to_string(integerOf(b, "id")), oneLine(textOf(b, "name")),
                      std::to_string(integerOf(b, "requirement_count")),
                      localTime(textOf(b, "created_at"), zone), orNone(textOf(b, "created_by")),
                      orNone(clipped(oneLine(textOf(b, "description")), kDescriptionColumns))});
    }
    out = textTable(rows);
  }
  return out + pageLine(page, "基线", "个");
}

Result<std::string> baselineShowText(std::string_view baseline, std::string_view requirements,
                                     const cctz::time_zone& zone) {
  TRY_ASSIGN(bj::value b, parseAnswerObject(baseline));
  TRY_ASSIGN(bj::value page, parseAnswerObject(requirements));
  TRY_ASSIGN(const bj::array* items, itemsOf(page));
  std::string out = textTable({
      {"基线", textOf(b, "name") + "（ID " + std::to_string(integerOf(b, "id")) + "）"},
      {"说明", orNone(oneLine(textOf(b, "description")))},
      {"需求数", std::to_string(integerOf(b, "requirement_count"))},
      {"创建时间", localTime(textOf(b, "created_at"), zone)},
      {"创建人", orNone(textOf(b, "created_by"))},
      {"筛选条件", filterText(memberOf(b, "filter"))},
  });
  out += "\n";
  if (items->empty()) {
    out += kEmptyPage;
  } else {
    std::vector<TextRow> rows = {{"编号", "版本", "状态", "领域", "类型", "名称"}};
    for (const auto& r : *items) {
      rows.push_back({textOf(r, "requirement_code"), "v" + std::to_string(integerOf(r, "version")),
                      textOf(r, "status"), textOf(r, "domain_name"), textOf(r, "type_name"),
                      textOf(r, "name")});
    }
    out += textTable(rows);
  }
  return out + pageLine(page, "需求", "条");
}

}  // namespace vantrel::client
