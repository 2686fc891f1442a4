/*
 * Keeps private files whole across crashes and offers the lock that keeps processes apart.
 * writeJournal stamps the record and passes its JSON to atomicFile, which prepares the content
 * under a temporary name and renames it into place. Neither takes a lock, so a caller that reads,
 * changes and writes the journal must hold the one from acquire throughout.
 */
#include "update/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "update/errors.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

// Flushes a directory so that a rename in it survives a crash. File systems that cannot sync
// directories say EINVAL; the rename stands there anyway.
Status syncDir(const std::string& dir) {
  fs::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fs::errnoError("open", dir);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fs::errnoError("sync", dir);
  return {};
}

// Removes the temporary name unless the rename consumed it.
struct TempName {
  std::string path;
  ~TempName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

Status privateDir(const std::string& path) {
  TRY(fs::mkdirAll(path, 0700));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fs::errnoError("lstat", path);
  if (!S_ISDIR(st.st_mode)) return Error::failure("update directory must not be a symlink");
  return {};
}

Status atomicFile(const std::string& path, std::string_view bytes, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Error::failure("destination is not a regular file");
  } else if (errno != ENOENT) {
    return fs::errnoError("lstat", path);
  }
  const std::string dir = dirName(path);
  // Placed in the same directory because rename cannot cross file systems.
  std::string tmpl = joinPath(dir, ".update-XXXXXX");
  fs::Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return fs::errnoError("create temporary file in", dir);
  TempName temp{tmpl};
  // mkostemp creates the file with mode 0600; fchmod sets the wanted mode regardless of the umask.
  if (::fchmod(fd.get(), mode) != 0) return fs::errnoError("chmod", temp.path);
  if (auto st = fs::writeAll(fd.get(), bytes); !st) return std::move(st).error().wrap(temp.path);
  // Must precede the rename, or a crash could leave the final name on incomplete content.
  if (::fsync(fd.get()) != 0) return fs::errnoError("sync", temp.path);
  if (::close(fd.release()) != 0) return fs::errnoError("close", temp.path);
  if (::rename(temp.path.c_str(), path.c_str()) != 0) return fs::errnoError("rename", temp.path);
  // The name is gone after the rename; an empty path tells the destructor to unlink nothing.
  temp.path.clear();
  return syncDir(dir);
}

Status writeJournal(const std::string& updatesDir, Operation& op) {
  // Changes the caller's record even if the write then fails.
  op.UpdatedAt = Instant::now();
  return atomicFile(joinPath(updatesDir, kJournalName), json::toJson(op), 0600);
}

Result<FileLock> acquire(const std::string& path) {
  fs::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fs::errnoError("open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fs::errnoError("stat", path);
  if (!S_ISREG(st.st_mode)) return Error::failure("invalid update lock");
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // A signal interrupted the call, which says nothing about the lock, so it is tried again.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return conflictError();
    return fs::errnoError("flock", path);
  }
  return FileLock(std::move(fd));
}

}  // namespace vantrel::update
