// The route table of the API: every operation with its method, path and handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// An endpoint handler: writes a complete response or returns the failure to answer.
using ApiHandler = Status (*)(App& app, http::ResponseWriter& w, http::Request& r);

struct ApiRoute {
  std::string method;
  std::string path;  // below /api/v1
  std::string operationId;
  ApiHandler handler;
};

// Every route, in the order the router tries them.
std::vector<ApiRoute> apiRoutes();

// Whether the operation reads one small record in microseconds, so that it may run on the
// I/O thread.
bool isInlineOperation(std::string_view operationId);

}  // namespace vantrel::app
