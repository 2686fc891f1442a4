/*
 * Derives the install directory from the text of the data path alone; a relative one stays
 * relative until absolutePath joins it to the working directory.
 */
#include "update/install_dir.h"

#include "base/fs.h"
#include "update/paths.h"

namespace vantrel::update {

std::string InstallDir(std::string_view dataDir) {
  std::string cleaned = cleanPath(dataDir);
  if (baseName(cleaned) == "data") return dirName(cleaned);
  return cleaned;
}

Result<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  TRY_ASSIGN(std::string cwd, fs::currentDirectory());
  return joinPath(cwd, path);
}

}  // namespace vantrel::update
