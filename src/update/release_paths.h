// Names and paths in the release repository.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

// "kestrum-<version>-linux-<arch>.run". Fails with "invalid stable version" or
// "unsupported platform <os>/<arch>" (only linux on amd64 and arm64 are published).
Result<std::string> packageName(std::string_view version, std::string_view os,
                                std::string_view arch);

// URL path-segment escaping: letters, digits and -._~$&+,:;=@ pass unchanged.
std::string pathEscape(std::string_view segment);

// The raw-file path of `file` in the release directory of `version` at `commit`.
std::string rawPath(std::string_view commit, std::string_view version, std::string_view file);

}  // namespace vantrel::update
