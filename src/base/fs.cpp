/*
 * Wraps POSIX calls for directories, descriptors and writing, turning a failed call's errno into
 * an error text.
 */
#include "base/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vantrel::fs {

// Call it right after the failure, before another call can change errno.
Error errnoError(std::string_view op, const std::string& path) {
  return Error::failure(std::string(op) + " " + path + ": " + std::strerror(errno));
}

Result<std::string> currentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      return Error::failure(std::string("current directory unknown: ") + std::strerror(errno));
    }
    // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and so on.
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

Status mkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // stat succeeded, so errno is set by hand to give the message its reason.
    errno = ENOTDIR;
    return errnoError("mkdir", path);
  }
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  size_t slash = path.rfind('/', end);
  // Parents come first: "/srv/a/b/" recurses to "/srv/a", then "/srv", where the slash at position
  // 0 ends the recursion.
  if (slash != std::string::npos && slash > 0) TRY(mkdirAll(path.substr(0, slash), mode));
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errnoError("mkdir", path);
  return {};
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor it should keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::failure(std::string("write: ") + std::strerror(errno));
    }
    // Drops the written part, so the next round continues after it.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace vantrel::fs
