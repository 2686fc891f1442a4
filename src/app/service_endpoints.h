// The service's own endpoints: health, configuration and the API description.
#pragma once

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// GET /health: {"status": "ok"} once the database answers a ping.
Status healthHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /config: the program's name and version, the limits, the time zone and today's date in it.
Status configHTTP(App& app, http::ResponseWriter& w, http::Request& r);
// GET /openapi.json: the API description compiled into the program, with its version filled in.
Status openAPIHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
