// The Date header of responses.
#pragma once

#include <time.h>

#include <string>

namespace vantrel::http {

// A Date header value, formatted again only when the second has changed. Not thread-safe: each
// connection keeps its own.
class HttpDate {
 public:
  const std::string& now() {
    const time_t now = ::time(nullptr);
    if (now != at_) {
      struct tm t {};
      gmtime_r(&now, &t);
      char buf[64];
      const size_t n = strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &t);
      text_.assign(buf, n);
      at_ = now;
    }
    return text_;
  }

 private:
  time_t at_ = -1;
  std::string text_;
};

}  // namespace vantrel::http
