/*
 * Opens or creates the lock file and takes flock on it without blocking, then moves the descriptor
 * into the FileLock, whose lifetime becomes that of the lock.
 */
#include "update/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "update/errors.h"

namespace vantrel::update {

Result<FileLock> acquire(const std::string& path) {
  fs::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fs::errnoError("open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fs::errnoError("stat", path);
  // This tests the open descriptor, not the path, so the file examined is the very one that gets
  // locked.
  if (!S_ISREG(st.st_mode)) return Error::failure("invalid update lock");
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return conflictError();
    return fs::errnoError("flock", path);
  }
  return FileLock(std::move(fd));
}

}  // namespace vantrel::update
