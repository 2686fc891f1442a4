#include "update/install_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "update/paths.h"

namespace vantrel::update {

std::string InstallDir(std::string_view dataDir) {
  std::string cleaned = cleanPath(dataDir);
  if (baseName(cleaned) == "data") return dirName(cleaned);
  return cleaned;
}

Result<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Error::failure(std::string("getwd: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return joinPath(buf.data(), path);
}

}  // namespace vantrel::update
