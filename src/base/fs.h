// File-system helpers: failures carry the path and the system's reason.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace vantrel::fs {

// Creates `path` and its missing parents with `mode` (before the umask).
Status mkdirAll(const std::string& path, mode_t mode);

// "op path: reason" for the current errno.
Error errnoError(std::string_view op, const std::string& path);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The working directory of the process; "current directory unknown: <reason>" when it cannot
// be named (it was removed, or a parent is not readable).
Result<std::string> currentDirectory();

// Writes all of `data`, retrying short writes.
Status writeAll(int fd, std::string_view data);

}  // namespace vantrel::fs
