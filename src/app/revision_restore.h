// Restoring an earlier revision: a save of its content under the normal save rules.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// POST /requirements/{id}/revisions/{version}/restore with {"version": current}: saves a new
// version equal to the revision; documents that can no longer be linked are left out and named.
Status restoreHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
