// The baseline endpoints: creating, listing, reading, renaming and deleting baselines, the page
// of a baseline's requirements as they were, the comparison and the workbook export.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /baselines {"name", "description"?, "filter"?}: 201 Baseline; no filter freezes all
// active requirements.
Status createBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /baselines?page=&page_size=: newest first.
Status baselinesHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /baselines/{id}.
Status baselineHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// PATCH /baselines/{id} {"name"?, "description"?}: 200 Baseline.
Status patchBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// DELETE /baselines/{id}: {"ok": true}.
Status deleteBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /baselines/{id}/requirements + the list's parameters: a page of the requirements as they
// were, each as its revision answers it.
Status baselineRequirementsHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
