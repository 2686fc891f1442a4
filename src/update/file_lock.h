// Advisory whole-file locks taken without waiting: "update.lock" serialises journal writers
// across processes, "control.lock" keeps a second service off the control socket. The lock
// belongs to the open file, so a second acquire in the same process is refused too.
#pragma once

#include <string>

#include "base/fs.h"
#include "base/result.h"

namespace vantrel::update {

// Holds an exclusive lock until destroyed or closed.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(fs::Fd fd) : fd_(std::move(fd)) {}
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  // Releases the lock and closes the file.
  void close() { fd_.reset(); }
  bool held() const { return static_cast<bool>(fd_); }

 private:
  fs::Fd fd_;
};

// Opens (creating with mode 0600, never through a symbolic link) and locks `path`. Fails with
// `ErrConflict` when the lock is held elsewhere, "invalid update lock" when `path` is not a
// regular file, or the system's failure.
Result<FileLock> acquire(const std::string& path);

}  // namespace vantrel::update
