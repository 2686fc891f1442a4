// The installer's exit status, left by the installer wrapper as "result" in the operation
// directory (decimal text and a newline).
#pragma once

#include <string>

#include "base/result.h"

namespace vantrel::update {

struct InstallerResult {
  int code = 0;           // 0 when nothing was recorded
  bool recorded = false;  // a result file exists
};

// Fails with "invalid installer result" (not a regular file, over 16 bytes) or "invalid
// installer exit code" (not a decimal number from 0 to 255).
Result<InstallerResult> installerResult(const std::string& updatesDir, const std::string& id);

}  // namespace vantrel::update
