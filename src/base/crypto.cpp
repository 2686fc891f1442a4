/*
 * Collects random bytes from the kernel in a loop, and builds the hexadecimal form on top of the
 * raw one, passing its error on.
 */
#include "base/crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vantrel::crypto {

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  while (filled < n) {
    // getrandom may return fewer bytes than asked, so each round requests only the rest, behind
    // what is already filled.
    ssize_t got = ::getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      // A signal may interrupt a large request; anything else means no random source.
      if (errno == EINTR) continue;
      return Error::failure(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

Result<std::string> randomHex(size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  TRY_ASSIGN(std::string bytes, randomBytes(n));
  std::string hex;
  hex.reserve(2 * n);
  for (unsigned char b : bytes) {
    // High half first: 0x4f becomes "4f".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

}  // namespace vantrel::crypto
