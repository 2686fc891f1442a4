// The process-wide logger: one line per call on standard error, prefixed with the host's local
// date and time ("2026/12/15 12:00:00 "). Safe for concurrent use; each line is one write.
#pragma once

#include <mutex>
#include <string_view>

namespace vantrel {

class Logger {
 public:
  explicit Logger(int fd = 2) : fd_(fd) {}
  void print(std::string_view message);

 private:
  int fd_;
  std::mutex mu_;
};

}  // namespace vantrel
