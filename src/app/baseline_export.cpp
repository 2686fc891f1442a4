// The baseline export: the requirement export's road with the baseline's selection and versions.
#include "app/baseline_export.h"

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/baseline_items_query.h"
#include "app/baseline_store.h"
#include "app/requirement_export.h"
#include "app/revision_store.h"

namespace vantrel::app {

namespace {

inline constexpr std::string_view kBaselineDownloadPrefix = "fenra-baseline-";

}  // namespace

Status baselineExportHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  ExportRequest request;
  TRY(decode(w, r, request));
  {
    auto conn = app.db().acquire();
    TRY(readBaseline(*conn, id));
  }
  const ExportSource source{
      [id](db::Conn& conn, int64_t limit, const Filter& f) -> Result<IDPage> {
        TRY_ASSIGN(FrozenPage frozen, queryBaselineItems(conn, id, limit, 0, f));
        IDPage page;
        page.total = frozen.total;
        for (const FrozenItem& item : frozen.items) page.ids.push_back(item.id);
        return page;
      },
      [id](db::Conn& conn, int64_t requirementId) -> Result<Requirement> {
        // A requirement the baseline does not hold is as unknown as a missing one.
        TRY_ASSIGN(int64_t version,
                   conn.queryInt64("SELECT version FROM baseline_items WHERE baseline_id=? AND "
                                   "id=?",
                                   id, requirementId));
        return revisionRequirement(conn, requirementId, version);
      },
      kBaselineDownloadPrefix};
  return sendExport(app, w, request, source);
}

}  // namespace vantrel::app
