/*
 * Makes operation IDs from random bytes, compares paths by what realpath makes of them and reads
 * the program's own path from /proc.
 */
#include "update/host.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "base/crypto.h"
#include "base/fs.h"

namespace vantrel::update {

Result<std::string> operationID() {
  return crypto::randomHex(16);
}

namespace {

Result<std::string> resolved(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return fs::errnoError("realpath", path);
  return std::string(real.get());
}

}  // namespace

bool samePath(const std::string& first, const std::string& second) {
  auto a = resolved(first);
  auto b = resolved(second);
  // A path that does not exist fails to resolve and so matches nothing, not even itself.
  return a && b && *a == *b;
}

Result<std::string> executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return fs::errnoError("readlink", "/proc/self/exe");
  // readlink cuts a long path without an error, so a completely full buffer may hold only part of
  // it.
  if (static_cast<size_t>(n) == sizeof buf) return Error::failure("executable path too long");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace vantrel::update
