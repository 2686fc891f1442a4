/*
 * Loads the journal through a chain of checks that stops at the first failure: file type and size,
 * a capped read, JSON syntax, record decoding and the form of the ID and target version. A journal
 * that does not exist gives an empty optional, not an error. decodeJournal needs only bytes, so
 * the last three checks also work without a file.
 */
#include "update/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/json_text.h"
#include "update/identity.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

constexpr std::string_view kInvalidJournal = "invalid update journal";
constexpr std::string_view kInvalidIdentity = "invalid update journal identity";
constexpr std::string_view kReadJournal = "read update journal: ";

Error decodeFailure(std::string_view reason) {
  return Error::failure(std::string(kReadJournal).append(reason));
}

// Reads at most `limit` + 1 bytes, so a file that grew after it was examined is still caught.
Result<std::string> readCapped(const std::string& path, int64_t limit) {
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fs::errnoError("open", path);
  std::string data;
  const size_t cap = static_cast<size_t>(limit) + 1;
  char buf[16384];
  while (data.size() < cap) {
    // Each read asks for no more than the cap still allows: after 65536 bytes of a full-size
    // journal the last one asks for a single byte.
    ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, cap - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs::errnoError("read", path);
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

Result<Operation> decodeJournal(std::string_view bytes) {
  auto parsed = json::parseJsonText(bytes);
  if (!parsed.fault.empty()) return decodeFailure(parsed.fault);
  // Text after a complete value is refused, so two records in one file do not pass as the first.
  if (parsed.trailing) return decodeFailure("invalid character after top-level value");
  Operation op;
  json::ReadFault fault;
  if (!json::readIgnoringUnknown(parsed.value, op, &fault)) return decodeFailure(fault.text());
  // A missing member decodes as empty text and fails here. The ID also becomes a directory name
  // under the updates directory, and 32 hex digits cannot contain a slash or a dot.
  if (!isOperationID(op.ID) || !isStableVersion(op.TargetVersion)) {
    return Error::failure(std::string(kInvalidIdentity));
  }
  return op;
}

Result<std::optional<Operation>> readJournal(const std::string& updatesDir) {
  const std::string path = joinPath(updatesDir, kJournalName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<Operation>();
    return fs::errnoError("lstat", path);
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
    return Error::failure(std::string(kInvalidJournal));
  }
  TRY_ASSIGN(std::string bytes, readCapped(path, kMaxJournalBytes));
  // Exactly 65536 bytes still pass; one more means that the file grew after lstat.
  if (static_cast<int64_t>(bytes.size()) > kMaxJournalBytes) {
    return Error::failure(std::string(kInvalidJournal));
  }
  TRY_ASSIGN(Operation op, decodeJournal(bytes));
  return std::optional<Operation>(std::move(op));
}

}  // namespace vantrel::update
