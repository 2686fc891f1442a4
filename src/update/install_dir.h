// Where the service is installed, derived from its data directory.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

// The data path cleaned lexically; its parent when the last element is "data". So /srv/x/data
// gives /srv/x and /srv/x/store stays /srv/x/store.
std::string InstallDir(std::string_view dataDir);

// `path` made absolute against the working directory and cleaned.
Result<std::string> absolutePath(std::string_view path);

}  // namespace vantrel::update
