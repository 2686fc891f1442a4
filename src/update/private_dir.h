// Directories private to the account that runs the service.
#pragma once

#include <string>

#include "base/result.h"

namespace vantrel::update {

// Creates `path` and its missing parents with mode 0700 (existing directories keep theirs);
// then `path` itself must be a directory and not a symbolic link, else "update directory must
// not be a symlink".
Status privateDir(const std::string& path);

}  // namespace vantrel::update
