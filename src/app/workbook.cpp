// The four-sheet requirement workbook: rows collected in memory, then written by the sheet
// writer.
#include "app/workbook.h"

#include <array>

#include "app/sheet_writer.h"
#include "base/json_record.h"
#include "base/text.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

// Turns loaded requirements and the export request into an in-memory file with one overview row
// per requirement, one detail row per piece of section text, one row per document and a sheet of
// notes on the export. makeWorkbook drives it all: chunks cuts long text to cell size, and small
// helpers word the scopes, order and IDs. Cells are string views, either into the caller's
// requirements and the constants here or into text built on the way and held by a shared Texts, so
// all of these must outlive the final write.
constexpr std::string_view kSheetOverview = "需求清单";
constexpr std::string_view kSheetDetail = "描述明细";
constexpr std::string_view kSheetFiles = "附件清单";
constexpr std::string_view kSheetNotes = "导出说明";

// The cells pushed in makeWorkbook follow this column order; a column added or moved here needs
// the same change there.
constexpr std::array<std::string_view, 13> kOverviewHeader = {
    "需求 ID", "名称", "功能域",   "摘要",     "默认描述",     "平台",    "机型",
    "状态",    "类型", "登记日期", "需求标签", "专项描述数量", "附件数量"};
constexpr std::array<std::string_view, 7> kDetailHeader = {
    "需求 ID", "需求名称", "顺序", "描述类别", "专项标签", "分段", "描述内容"};
constexpr std::array<std::string_view, 5> kFilesHeader = {"需求 ID", "需求名称", "附件名称",
                                                          "字节数", "上传时间"};
constexpr std::array<std::string_view, 2> kNotesHeader = {"项目", "内容"};

constexpr std::string_view kScopeAllText = "所有";
constexpr std::string_view kScopeUnspecifiedText = "未指定";
constexpr std::string_view kStatusInactiveText = "失效";
constexpr std::string_view kStatusActiveText = "生效";
constexpr std::string_view kContinuedNote = "\n（完整内容见描述明细）";
constexpr std::string_view kKindDefault = "默认描述";
constexpr std::string_view kKindSummary = "摘要";
constexpr std::string_view kKindSpecial = "专项描述";

constexpr std::string_view kNoteTime = "导出时间";
constexpr std::string_view kNoteRange = "范围";
constexpr std::string_view kNoteCount = "需求数量";
constexpr std::string_view kNoteFilter = "筛选条件";
constexpr std::string_view kNoteIDs = "指定 ID";
constexpr std::string_view kNoteOrder = "排序";
constexpr std::string_view kNoteFormat = "格式说明";
constexpr std::string_view kRangeFilter = "当前筛选结果";
constexpr std::string_view kRangeIDs = "勾选/指定需求";
constexpr std::string_view kOrderIDs = "指定需求按提交顺序";
constexpr std::string_view kOrderPrefix = "筛选结果按";
constexpr std::string_view kOrderTies = "，同值按内部 ID";
constexpr std::string_view kLabelName = "需求名";
constexpr std::string_view kLabelCreated = "录入时间";
constexpr std::string_view kLabelCode = "需求ID";
constexpr std::string_view kDirectionDesc = "降序";
constexpr std::string_view kDirectionAsc = "升序";
constexpr std::string_view kFormatNote =
    "富文本转为纯文本；超长描述按分段序号续行；附件文件本体不包含在工作簿中。";

// The overview cell of a section: its text, or the first piece and a note when it is longer.
std::string_view overviewText(Texts& texts, std::string_view text) {
  // chunks yields at least one piece even for empty text, so front() is valid. The note is
  // appended after the cut, so a shortened cell exceeds kPieceUnits by the note's length.
  auto pieces = chunks(text);
  if (pieces.size() == 1) return pieces.front();
  return texts.keep(std::string(pieces.front()) + std::string(kContinuedNote));
}

// A text that could outgrow a cell (the submitted ID list) keeps its first piece only.
std::string_view fitCell(std::string_view text) {
  return chunks(text).front();
}

std::string joinLines(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back('\n');
    out += items[i];
  }
  return out;
}

// RFC 3339 without fractions in the business zone; a zero offset is written "Z".
std::string exportTime(std::chrono::system_clock::time_point now, const cctz::time_zone& zone) {
  std::string s = timeutil::formatIn(now, zone, "%Y-%m-%dT%H:%M:%S%Ez");
  // The offset is six characters, so 08:00:00+00:00 becomes 08:00:00Z while 08:00:00+08:00 stays
  // as it is.
  if (text::endsWith(s, "+00:00")) s.replace(s.size() - 6, 6, "Z");
  return s;
}

// Explicit IDs win over the filter's sort fields. Otherwise an unrecognised sort_by reads as the
// code and anything but kSortDesc as ascending. The direction is written twice because it also
// applies to the ID that breaks ties: by name descending gives "筛选结果按需求名降序，同值按内部 ID降序".
std::string orderNote(const ExportRequest& request) {
  if (!request.ids.empty()) return std::string(kOrderIDs);
  std::string_view label = request.filter.sort_by == kSortByName      ? kLabelName
                           : request.filter.sort_by == kSortByCreated ? kLabelCreated
                                                                      : kLabelCode;
  std::string_view direction =
      request.filter.sort_order == kSortDesc ? kDirectionDesc : kDirectionAsc;
  return std::string(kOrderPrefix) + std::string(label) + std::string(direction) +
         std::string(kOrderTies) + std::string(direction);
}

// IDs 3, 7 and 12 give "[3 7 12]"; no IDs give "[]".
std::string idsNote(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back(' ');
    out += std::to_string(ids[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace

// Splits text into consecutive views of at most kPieceUnits UTF-16 units, without copying, so the
// pieces live only as long as the text.
std::vector<std::string_view> chunks(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  size_t units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t at = pos;
    char32_t cp = text::decodeRune(text, pos);
    // A code point above 0xFFFF takes two UTF-16 units. When only one unit is left, it moves whole
    // to the next piece, which leaves the current one a unit short rather than splitting the
    // character.
    size_t width = cp > 0xFFFF ? 2 : 1;
    if (units + width > kPieceUnits) {
      pieces.push_back(text.substr(start, at - start));
      start = at;
      units = 0;
    }
    units += width;
  }
  // The remainder is pushed unconditionally: empty text gives one empty piece, which callers using
  // front() rely on.
  pieces.push_back(text.substr(start));
  return pieces;
}

// The two fixed scopes ignore the entries; any other value lists their names one per line, or
// gives an empty string when there are none.
std::string scopeNames(std::string_view scope, const std::vector<Dict>& entries) {
  if (scope == "all") return std::string(kScopeAllText);
  if (scope == "unspecified") return std::string(kScopeUnspecifiedText);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& d : entries) names.push_back(d.name);
  return joinLines(names);
}

Result<MemoryFile> makeWorkbook(const std::vector<Requirement>& requirements,
                                const cctz::time_zone& zone, const ExportRequest& request,
                                std::chrono::system_clock::time_point now) {
  // Holds the strings built below, since the rows store only views; a temporary pushed without
  // keep would dangle by the time of the write.
  Texts texts;
  Sheet overview = makeSheet(kSheetOverview, kOverviewHeader);
  Sheet detail = makeSheet(kSheetDetail, kDetailHeader);
  Sheet files = makeSheet(kSheetFiles, kFilesHeader);
  Sheet notes = makeSheet(kSheetNotes, kNotesHeader);

  for (const auto& req : requirements) {
    // These stay empty when a requirement has no such section, which leaves the overview cell
    // blank.
    std::string_view summary, main;
    size_t special = 0;
    for (const auto& s : req.sections) {
      if (s.is_summary) {
        summary = s.content_text;
      } else if (s.is_default) {
        main = s.content_text;
      } else {
        ++special;
      }
    }
    std::vector<std::string> tags(req.tags.begin(), req.tags.end());
    overview.rows.push_back(
        {req.requirement_code, req.name, req.domain_name, overviewText(texts, summary),
         overviewText(texts, main), texts.keep(scopeNames(req.platform_scope, req.platforms)),
         texts.keep(scopeNames(req.model_scope, req.models)),
         req.status == "inactive" ? kStatusInactiveText : kStatusActiveText, req.type_name,
         req.registered_on, texts.keep(joinLines(tags)), texts.keep(std::to_string(special)),
         texts.keep(std::to_string(req.documents.size()))});
    // The position counts from 0 and the piece number from 1. A third section two and a half times
    // kPieceUnits long gives three rows, all at position 2, with pieces 1, 2 and 3; an empty
    // section still gets one row.
    for (size_t i = 0; i < req.sections.size(); ++i) {
      const auto& s = req.sections[i];
      std::string_view kind = s.is_default   ? kKindDefault
                              : s.is_summary ? kKindSummary
                                             : kKindSpecial;
      std::string_view position = texts.keep(std::to_string(i));
      std::string_view tag = s.is_default ? std::string_view{} : std::string_view(s.tag);
      auto pieces = chunks(s.content_text);
      for (size_t p = 0; p < pieces.size(); ++p) {
        detail.rows.push_back({req.requirement_code, req.name, position, kind, tag,
                               texts.keep(std::to_string(p + 1)), pieces[p]});
      }
    }
    for (const auto& d : req.documents) {
      files.rows.push_back({req.requirement_code, req.name, d.original_name,
                            texts.keep(std::to_string(d.size)), d.created_at});
    }
  }

  notes.rows.push_back({kNoteTime, texts.keep(exportTime(now, zone))});
  notes.rows.push_back({kNoteRange, request.ids.empty() ? kRangeFilter : kRangeIDs});
  notes.rows.push_back({kNoteCount, texts.keep(std::to_string(requirements.size()))});
  // The full text is kept first because fitCell returns a view into it. The cut carries no
  // continuation note, so a long filter ends mid-JSON.
  notes.rows.push_back({kNoteFilter, fitCell(texts.keep(json::toJson(request.filter)))});
  notes.rows.push_back({kNoteIDs, fitCell(texts.keep(idsNote(request.ids)))});
  notes.rows.push_back({kNoteOrder, texts.keep(orderNote(request))});
  notes.rows.push_back({kNoteFormat, kFormatNote});

  return writeWorkbook({&overview, &detail, &files, &notes});
}

}  // namespace vantrel::app
