// The workbook export of requirements: the request and the endpoint. The workbook itself is
// laid out in workbook.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/requirement.h"
#include "app/requirement_query.h"
#include "base/json_record.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

struct ExportRequest {
  Filter filter;             // used when ids is empty
  std::vector<int64_t> ids;  // explicit requirements, in the order wanted
  static constexpr auto jsonFields() {
    return std::tuple{json::field("filter", &ExportRequest::filter),
                      json::field("ids", &ExportRequest::ids)};
  }
};

// The description bytes (HTML and plain text of every section) one export may carry in all.
inline constexpr int64_t kMaxExportContentBytes = 64ll << 20;

// The requirements an export covers, in export order: the distinct `ids` as submitted (first
// occurrence keeps its place), or else the filter's matches in list order; at most `limit`, and
// at least one. Failures are the export's validation answers.
// REQUIRES: a transaction is open on `conn`, so that the selection and what is read agree.
Result<std::vector<int64_t>> exportIDs(db::Conn& conn, const ExportRequest& request, int64_t limit);

// How an export finds the filter's matches (at most `limit`, with their total) and reads one
// requirement; the list and the current versions unless a caller says otherwise.
struct ExportSource {
  std::function<Result<IDPage>(db::Conn& conn, int64_t limit, const Filter& f)> match;
  std::function<Result<Requirement>(db::Conn& conn, int64_t id)> load;
  std::string_view download_prefix;
};

// Selects (as exportIDs) and reads the requirements in one read transaction, then answers the
// workbook built from them.
Status sendExport(App& app, http::ResponseWriter& w, const ExportRequest& request,
                  const ExportSource& source);

// POST /requirements/export: the chosen or filtered requirements (at most the export limit) as
// an XLSX download, built in memory.
Status exportHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
