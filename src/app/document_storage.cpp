// Storage keys and stored-file paths.
#include "app/document_storage.h"

#include "base/crypto.h"

namespace vantrel::app {

Result<std::string> randomKey() {
  return crypto::randomHex(kStorageKeyBytes);
}

// Only joins strings and creates nothing: "/data" and "ab12" give "/data/uploads/ab12", so uploads
// must exist before a file is renamed there.
std::string storedFilePath(std::string_view dataDir, std::string_view key) {
  std::string path(dataDir);
  path.append("/").append(kUploadsDir).append("/").append(key);
  return path;
}

}  // namespace vantrel::app
