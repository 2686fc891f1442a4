// The system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace vantrel::crypto {

// `n` bytes from the kernel's random source (getrandom(2)); blocks only until the source is
// seeded at boot. Thread-safe.
Result<std::string> randomBytes(size_t n);
// `n` random bytes as 2n lowercase hexadecimal characters.
Result<std::string> randomHex(size_t n);

}  // namespace vantrel::crypto
