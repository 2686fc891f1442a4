// The workbook export of a baseline: the existing export format with each requirement as it was
// at the baseline's version.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /baselines/{id}/export {"filter"?, "ids"?}: the filter applies to the frozen content, ids
// name requirements of the baseline; {} exports all of them, at most the export limit.
Status baselineExportHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
