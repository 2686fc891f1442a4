// The trace workbook: one row per link, and the matrix whose cells name the links between an
// upstream requirement (row) and a downstream one (column).
#include "app/trace_workbook.h"

#include "app/link_roles.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vantrel::app {

namespace {

constexpr std::string_view kSheetLinks = "追溯关系";
constexpr std::string_view kSheetMatrix = "追溯矩阵";
constexpr std::array<std::string_view, 8> kLinksHeader = {
    "下游编号", "下游名称", "关系", "上游编号", "上游名称", "可疑", "确认版本", "上游当前版本"};
constexpr std::string_view kMatrixCorner = "上游＼下游";
constexpr std::string_view kSuspectMark = "（可疑）";
constexpr std::string_view kYes = "是";
constexpr std::string_view kNo = "否";

// Codes and names are short; names wrap within their wider columns.
constexpr double kCodeWidth = 16;
constexpr double kNameWidth = 36;
constexpr double kShortWidth = 10;
constexpr double kVersionWidth = 14;
constexpr double kMatrixNameWidth = 36;
constexpr double kMatrixCellWidth = 18;

// The matrix cell of a role; a role the table does not know shows its value.
std::string_view matrixCell(std::string_view role) {
  const LinkRole* r = findLinkRole(role);
  return r ? r->matrix_label : role;
}

std::string_view relation(std::string_view role) {
  const LinkRole* r = findLinkRole(role);
  return r ? r->outgoing_label : role;
}

bool tracked(std::string_view role) {
  const LinkRole* r = findLinkRole(role);
  return r && r->tracked;
}

// Table order; roles the table does not know come last.
size_t roleRank(std::string_view role) {
  return linkRoleIndex(role).value_or(kLinkRoles.size());
}

// An end's place in the requirement list's code order: the code's prefix (the code without its
// trailing digits), the sequence as a number, then the ID.
auto codeKey(const TraceEnd& end) {
  std::string_view prefix = end.requirement_code;
  prefix = prefix.substr(0, prefix.find_last_not_of("0123456789") + 1);
  return std::make_tuple(prefix, end.domain_sequence, end.id);
}

bool byCode(const TraceEnd& a, const TraceEnd& b) {
  return codeKey(a) < codeKey(b);
}

std::string endLabel(const TraceEnd& end) {
  return end.requirement_code + "\n" + end.name;
}

Sheet linksSheet(Texts& texts, const std::vector<TraceRow>& rows) {
  Sheet sheet = makeSheet(kSheetLinks, kLinksHeader);
  sheet.widths = {kCodeWidth, kNameWidth,  kShortWidth,   kCodeWidth,
                  kNameWidth, kShortWidth, kVersionWidth, kVersionWidth};
  for (const auto& row : rows) {
    std::string_view mark = !tracked(row.role) ? std::string_view{} : row.suspect ? kYes : kNo;
    sheet.rows.push_back({row.downstream.requirement_code, row.downstream.name, relation(row.role),
                          row.upstream.requirement_code, row.upstream.name, mark,
                          row.reviewed_version ? texts.keep(std::to_string(*row.reviewed_version))
                                               : std::string_view{},
                          texts.keep(std::to_string(row.upstream_version))});
  }
  return sheet;
}

Sheet matrixSheet(Texts& texts, const std::vector<TraceRow>& rows, const TraceAxes& axes) {
  Sheet sheet;
  sheet.name = kSheetMatrix;
  sheet.columns = 1 + axes.downstream.size();
  sheet.sparse = true;  // a matrix is mostly empty: only the cells with links are written
  sheet.freezeFirstColumn = true;
  sheet.widths = {kMatrixNameWidth, kMatrixCellWidth};
  std::unordered_map<int64_t, uint32_t> column, line;
  auto& header = sheet.rows.emplace_back();
  header.push_back(kMatrixCorner);
  for (const auto& end : axes.downstream) {
    column.emplace(end.id, static_cast<uint32_t>(header.size()));
    header.push_back(texts.keep(endLabel(end)));
  }
  for (const auto& end : axes.upstream) {
    line.emplace(end.id, static_cast<uint32_t>(sheet.rows.size()));
    sheet.rows.push_back({texts.keep(endLabel(end))});
  }
  // Links between the same two requirements share a cell, one line each in row order.
  std::map<std::pair<uint32_t, uint32_t>, std::string> cells;
  for (const auto& row : rows) {
    std::string& cell = cells[{line.at(row.upstream.id), column.at(row.downstream.id)}];
    if (!cell.empty()) cell.push_back('\n');
    cell += matrixCell(row.role);
    if (row.suspect) cell += kSuspectMark;
  }
  for (auto& [at, text] : cells) {
    sheet.placed.push_back({at.first, at.second, texts.keep(std::move(text))});
  }
  return sheet;
}

}  // namespace

void sortTraceRows(std::vector<TraceRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const TraceRow& a, const TraceRow& b) {
    return std::make_tuple(codeKey(a.downstream), roleRank(a.role), codeKey(a.upstream), a.id) <
           std::make_tuple(codeKey(b.downstream), roleRank(b.role), codeKey(b.upstream), b.id);
  });
}

TraceAxes traceAxes(const std::vector<TraceRow>& rows) {
  TraceAxes axes;
  std::unordered_set<int64_t> seenUp, seenDown;
  for (const auto& row : rows) {
    if (seenUp.insert(row.upstream.id).second) axes.upstream.push_back(row.upstream);
    if (seenDown.insert(row.downstream.id).second) {
      axes.downstream.push_back(row.downstream);
    }
  }
  std::sort(axes.upstream.begin(), axes.upstream.end(), byCode);
  std::sort(axes.downstream.begin(), axes.downstream.end(), byCode);
  return axes;
}

Result<MemoryFile> makeTraceWorkbook(const std::vector<TraceRow>& rows, const TraceAxes& axes) {
  Texts texts;
  const Sheet links = linksSheet(texts, rows);
  const Sheet matrix = matrixSheet(texts, rows, axes);
  return writeWorkbook({&links, &matrix});
}

}  // namespace vantrel::app
