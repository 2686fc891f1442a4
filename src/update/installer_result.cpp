/*
 * Reads the small result file in an operation's directory and turns it into an exit code. A file
 * that does not exist is a normal answer with recorded false, which lets a caller tell a code of 0
 * from no result yet.
 */
#include "update/installer_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/fs.h"
#include "base/text.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

constexpr int64_t kMaxResultBytes = 16;
constexpr std::string_view kInvalidResult = "invalid installer result";
constexpr std::string_view kInvalidCode = "invalid installer exit code";

// A decimal integer with an optional sign, as the wrapper's shell writes it.
bool parseDecimal(std::string_view s, long long& out) {
  // from_chars takes a minus sign but no plus, so a single leading plus is removed first; a second
  // one is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Both tests are needed: "12x" parses as 12 without an error but stops before the end of the
  // text.
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<InstallerResult> installerResult(const std::string& updatesDir, const std::string& id) {
  const std::string path = joinPath(joinPath(updatesDir, id), kResultName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return InstallerResult{};
    return fs::errnoError("lstat", path);
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxResultBytes) {
    return Error::failure(std::string(kInvalidResult));
  }
  // O_NOFOLLOW makes the open fail if a symbolic link has taken the file's place since lstat.
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fs::errnoError("open", path);
  // The spare byte reveals a file that grew after lstat: a 17th byte means it is over the limit.
  char buf[kMaxResultBytes + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs::errnoError("read", path);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(kMaxResultBytes))
    return Error::failure(std::string(kInvalidResult));
  long long code = 0;
  if (!parseDecimal(text::trimSpace(std::string_view(buf, got)), code) || code < 0 || code > 255) {
    return Error::failure(std::string(kInvalidCode));
  }
  return InstallerResult{static_cast<int>(code), true};
}

}  // namespace vantrel::update
