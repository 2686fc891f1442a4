// The top-level router: the longest matching path prefix wins. A path that is not canonical
// (empty, "." or ".." segments) is redirected to its clean form, and a prefix written without
// its trailing slash ("/api") is redirected to it ("/api/").
#pragma once

#include <string>
#include <vector>

#include "http/message.h"

namespace vantrel::http {

class PrefixMux {
 public:
  // `prefix` ends with '/'.
  void handle(std::string prefix, Handler handler);
  void serve(ResponseWriter& w, Request& r) const;

 private:
  std::vector<std::pair<std::string, Handler>> entries_;
};

// Answers with a redirect to `location`.
void redirect(ResponseWriter& w, const Request& r, const std::string& location, int status);

}  // namespace vantrel::http
