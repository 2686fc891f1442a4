// POST /api/v1/trace/export: select requirements as the requirement export does, read the links
// that touch them and lay them out as the trace workbook.
#include "app/trace_export.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/link_store.h"
#include "app/requirement_export.h"
#include "app/trace_workbook.h"
#include "app/workbook_download.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgTraceAxisTooLarge =
    "追溯矩阵的需求数超过限制，请缩小筛选范围";
inline constexpr std::string_view kTraceDownloadPrefix = "fenra-trace-";

// A sheet has 16,384 columns; the first holds the upstream requirements.
inline constexpr int64_t kMaxMatrixColumns = 16383;

namespace {

// The links of one requirement with both ends and whether each is suspect; a WHERE on one end
// follows, so that each lookup uses the unique index that starts with that end.
const std::string& linksSelect() {
  static const std::string sql =
      "SELECT l.id,l.role,l.source_id,s.requirement_code,s.name,l.target_id,t.requirement_code,"
      "t.name,t.version,l.reviewed_version," +
      suspectCondition("l", "t") +
      ",s.domain_sequence,t.domain_sequence"
      " FROM requirement_links l "
      "JOIN requirements s ON s.id=l.source_id JOIN requirements t ON t.id=l.target_id ";
  return sql;
}
constexpr std::string_view kWhereSource = "WHERE l.source_id=?1";
constexpr std::string_view kWhereTarget = "WHERE l.target_id=?1";

// Appends the links `where` finds for `id` that are not in `seen` yet.
Status readLinks(db::Conn& conn, std::string_view where, int64_t id,
                 std::unordered_set<int64_t>& seen, std::vector<TraceRow>& out) {
  TRY_ASSIGN(auto st, conn.prepare(linksSelect() + std::string(where)));
  st.bind(1, id);
  while (true) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) return {};
    if (!seen.insert(st.int64(0)).second) continue;
    out.push_back(TraceRow{.id = st.int64(0),
                           .role = st.text(1),
                           .downstream = {st.int64(2), st.text(3), st.text(4), st.int64(11)},
                           .upstream = {st.int64(5), st.text(6), st.text(7), st.int64(12)},
                           .upstream_version = st.int64(8),
                           .reviewed_version = st.optionalInt64(9),
                           .suspect = st.int64(10) != 0});
  }
}

}  // namespace

Status traceExportHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  ExportRequest request;
  TRY(decode(w, r, request));
  const int64_t limit = app.config().ExportLimit;

  std::vector<TraceRow> rows;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(std::vector<int64_t> ids, exportIDs(*conn, request, limit));
    std::unordered_set<int64_t> seen;
    for (int64_t id : ids) {
      // A chosen requirement that does not exist answers 404, as in the requirement export.
      if (!request.ids.empty()) TRY(conn->queryInt64("SELECT 1 FROM requirements WHERE id=?", id));
      TRY(readLinks(*conn, kWhereSource, id, seen, rows));
      TRY(readLinks(*conn, kWhereTarget, id, seen, rows));
    }
    TRY(tx.commit());
  }

  // The other ends of the links may lie outside the selection, so either axis can outgrow it.
  sortTraceRows(rows);
  const TraceAxes axes = traceAxes(rows);
  const auto axisLimit = static_cast<size_t>(std::min(limit, kMaxMatrixColumns));
  if (axes.upstream.size() > axisLimit || axes.downstream.size() > axisLimit) {
    return validationError(std::string(kMsgTraceAxisTooLarge));
  }

  // Built after the read has ended, in memory private to this request.
  const auto now = std::chrono::system_clock::now();
  TRY_ASSIGN(MemoryFile file, makeTraceWorkbook(rows, axes));
  return sendWorkbook(w, file, kTraceDownloadPrefix, now, app.location());
}

}  // namespace vantrel::app
