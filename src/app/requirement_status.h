// Changing a requirement's validity status under its version check.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// PATCH /requirements/{id}/status with {"status", "version"}: sets "active" or "inactive" and
// raises the version when `version` is current; 409 otherwise. No fileMu: documents stay put.
Status statusHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
