/*
 * Creates the directory first, then inspects the path with lstat, which reports a symbolic link
 * itself instead of its target.
 */
#include "update/private_dir.h"

#include <sys/stat.h>

#include "base/fs.h"

namespace vantrel::update {

Status privateDir(const std::string& path) {
  TRY(fs::mkdirAll(path, 0700));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fs::errnoError("lstat", path);
  if (!S_ISDIR(st.st_mode)) return Error::failure("update directory must not be a symlink");
  return {};
}

}  // namespace vantrel::update
