// The trace workbook export: the links of the chosen or filtered requirements as an XLSX
// download. The workbook itself is laid out in trace_workbook.h.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /trace/export: the body of POST /requirements/export selects the requirements; every
// link with an end among them is listed, and the matrix has at most the export limit of
// requirements on each axis.
Status traceExportHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
