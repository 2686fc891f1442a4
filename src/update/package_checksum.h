// The checksum list "SHA256SUMS" of a release: lines of "<sha256> <file name>", the name
// optionally marked binary with a leading asterisk.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

// The checksum listed for `package`. Only lines of exactly two fields count. Fails with
// "invalid or duplicate package checksum" (listed twice, or not 64 lower-case hex digits) or
// "package checksum missing".
Result<std::string> packageChecksum(std::string_view sums, std::string_view package);

}  // namespace vantrel::update
