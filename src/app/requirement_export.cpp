// POST /api/v1/requirements/export: select, load and lay out requirements as a workbook.
#include "app/requirement_export.h"

#include <unordered_set>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_load.h"
#include "app/workbook.h"
#include "app/workbook_download.h"

namespace vantrel::app {

// Answers an export in three stages: choose the ids, load each requirement, then build and send
// the workbook. The first two share one transaction; the last runs after it has ended. An
// ExportSource supplies the matching, the loading and the download prefix, so sendExport serves
// any source, while exportIDs and exportHTTP use the live one. A selection beyond the limit is
// refused, not cut short.
inline constexpr std::string_view kMsgExportBadID = "关联 ID 必须大于 0";
inline constexpr std::string_view kMsgExportTooManyIDs = "导出条数超过限制，请缩小范围";
inline constexpr std::string_view kMsgExportTooManyMatches = "导出条数超过限制，请缩小筛选范围";
inline constexpr std::string_view kMsgExportNothing = "没有可导出的需求";
inline constexpr std::string_view kMsgExportContent =
    "描述内容过大，请缩小导出范围（内容上限 64 MiB）";
inline constexpr std::string_view kDownloadPrefix = "fenra-requirements-";

namespace {

// exportIDs with the matches found by `match`.
Result<std::vector<int64_t>> selectIDs(db::Conn& conn, const ExportRequest& request, int64_t limit,
                                       const ExportSource& source) {
  // Distinct ids keep the place of their first occurrence.
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  for (int64_t id : request.ids) {
    if (id < 1) return validationError(std::string(kMsgExportBadID));
    // Submitted ids 7, 3, 7 become 7, 3: the second insert of 7 reports false and is skipped.
    if (seen.insert(id).second) ids.push_back(id);
  }
  // Counted after duplicates are dropped, so 7, 3, 7 passes a limit of 2.
  if (static_cast<int64_t>(ids.size()) > limit) {
    return validationError(std::string(kMsgExportTooManyIDs));
  }
  if (request.ids.empty()) {
    // The filter is consulted only when no ids were submitted. The total covers the matches beyond
    // those returned, so it alone decides whether the limit is exceeded.
    TRY_ASSIGN(IDPage page, source.match(conn, limit + 1, request.filter));
    if (page.total > limit) return validationError(std::string(kMsgExportTooManyMatches));
    ids = std::move(page.ids);
  }
  // Only a filter without matches gets here empty, since submitted ids are either kept or rejected
  // above.
  if (ids.empty()) return validationError(std::string(kMsgExportNothing));
  return ids;
}

const ExportSource& liveSource() {
  // The lambdas capture nothing, so this one shared object holds no state of a request.
  static const ExportSource source{
      [](db::Conn& conn, int64_t limit, const Filter& f) { return queryIDs(conn, limit, 0, f); },
      [](db::Conn& conn, int64_t id) { return loadRequirement(conn, id); }, kDownloadPrefix};
  return source;
}

}  // namespace

Result<std::vector<int64_t>> exportIDs(db::Conn& conn, const ExportRequest& request,
                                       int64_t limit) {
  return selectIDs(conn, request, limit, liveSource());
}

Status exportHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  ExportRequest request;
  TRY(decode(w, r, request));
  return sendExport(app, w, request, liveSource());
}

Status sendExport(App& app, http::ResponseWriter& w, const ExportRequest& request,
                  const ExportSource& source) {
  const int64_t limit = app.config().ExportLimit;

  std::vector<Requirement> requirements;
  {
    // The connection and the transaction belong to this block, so neither is held while the
    // workbook is built.
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(std::vector<int64_t> ids, selectIDs(*conn, request, limit, source));
    requirements.reserve(ids.size());
    // Runs over the whole export, not per requirement.
    int64_t content = 0;
    for (int64_t id : ids) {
      TRY_ASSIGN(Requirement req, source.load(*conn, id));
      for (const auto& s : req.sections) {
        content += static_cast<int64_t>(s.content_html.size() + s.content_text.size());
      }
      // Checked requirement by requirement so an oversized export stops loading early.
      if (content > kMaxExportContentBytes) {
        // Exactly 64 MiB still passes; the requirement that crosses the limit has been loaded but
        // is not kept.
        return validationError(std::string(kMsgExportContent));
      }
      requirements.push_back(std::move(req));
    }
    TRY(tx.commit());
  }

  // Built after the read has ended, in memory private to this request.
  const auto now = std::chrono::system_clock::now();
  // The same `now` goes to the builder and the download, so both work from one moment.
  TRY_ASSIGN(MemoryFile file, makeWorkbook(requirements, app.location(), request, now));
  // Frees the loaded text, which can reach 64 MiB, before sending.
  requirements.clear();
  return sendWorkbook(w, file, source.download_prefix, now, app.location());
}

}  // namespace vantrel::app
