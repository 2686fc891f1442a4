// The document clean-up: expiry of unlinked temporary and pending files, unfinished deletions
// and stray files under tmp/ and uploads/. App::RunCleanup runs it hourly.
#pragma once

#include "base/result.h"
#include "base/stop.h"

namespace vantrel::app {

class App;

// One pass: marks expired rows 'deleting', removes their files and then their rows, and
// removes stray files older than a day. Every statement is bound to `stop`, which ends the
// pass early with a failure. REQUIRES: app.fileMu() held.
Status cleanupFiles(App& app, const Stop& stop);

}  // namespace vantrel::app
