// The files the service keeps in its private updates directory: the directories themselves,
// files replaced all at once (the journal, the installer wrapper), and the locks between
// processes. Service only; the client never writes there.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"
#include "update/records.h"

namespace vantrel::update {

// Creates `path` and its missing parents with mode 0700 (existing directories keep theirs);
// then `path` itself must be a directory and not a symbolic link, else "update directory must
// not be a symlink".
Status privateDir(const std::string& path);

// Replaces a file all at once: readers see the old content or the new, never a mix, even when
// the writer dies half-way. Writes `bytes` to a temporary ".update-*" file beside `path` with
// `mode`, flushes it to stable storage, renames it over `path` and flushes the directory. Fails
// with "destination is not a regular file" when something else is at `path`; no temporary file
// is left on any return.
Status atomicFile(const std::string& path, std::string_view bytes, mode_t mode);

// Sets `op.UpdatedAt` to now and replaces "state.json" in `updatesDir` atomically with the
// record as compact JSON, mode 0600. A failed write leaves the previous journal in place.
Status writeJournal(const std::string& updatesDir, Operation& op);

// An advisory whole-file lock taken without waiting: "update.lock" serialises journal writers
// across processes, "control.lock" keeps a second service off the control socket. The lock
// belongs to the open file, so a second acquire in the same process is refused too. Holds the
// lock until destroyed or closed.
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
// the conflict error (errors.h) when the lock is held elsewhere, "invalid update lock" when
// `path` is not a regular file, or the system's failure.
Result<FileLock> acquire(const std::string& path);

}  // namespace vantrel::update
