// Method-and-path routing with single-segment parameters ("/requirements/{id}"). A literal
// segment beats a parameter; GET routes also answer HEAD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace vantrel::http {

struct Route {
  std::string method;
  std::string pattern;  // e.g. "/api/v1/requirements/{id}"
  std::string operationId;
  Handler handler;
  std::vector<std::string> segments;  // pattern split at '/'
};

class Router {
 public:
  void add(std::string method, std::string pattern, std::string operationId, Handler handler);
  // The route for the request, with its parameters stored in `request.params`; nullptr when
  // no route has this method and path. A found route is remembered in `request.route` and
  // returned again by later calls (a request is routed by one router).
  const Route* match(Request& request) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// Splits a percent-encoded path into decoded segments; nullopt on a malformed escape.
std::optional<std::vector<std::string>> splitPath(std::string_view path);

// The canonical form of a path: no empty, "." or ".." segments, trailing slash kept.
std::string cleanPath(std::string_view path);
// Whether `path` is already in its canonical form (cleanPath(path) == path), found without
// building it.
bool isCleanPath(std::string_view path);

}  // namespace vantrel::http
