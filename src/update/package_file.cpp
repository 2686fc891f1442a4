/*
 * Streams a release into a newly created file and, separately, computes the digest of a file.
 * downloadPackage hands the release client a sink over its open descriptor, so chunks go from the
 * network straight to disk. It compares no digest itself; that takes fileSHA256 and the expected
 * value in the release.
 */
#include "update/package_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/digest.h"
#include "base/fs.h"

namespace vantrel::update {

namespace {

// One byte past the largest package, so that an oversized file can never match a digest.
constexpr int64_t kMaxHashedBytes = 268435457;

class FileSink : public ByteSink {
 public:
  FileSink(int fd, const std::string& path) : fd_(fd), path_(path) {}
  Status write(std::string_view bytes) override {
    if (auto st = fs::writeAll(fd_, bytes); !st) return st.error().wrap("write " + path_);
    return {};
  }

 private:
  // Borrowed: the Fd in downloadPackage owns the descriptor and outlives the sink.
  int fd_;
  const std::string& path_;
};

}  // namespace

Status downloadPackage(const Stop& stop, Releases& releases, const Release& release,
                       const std::string& path) {
  fs::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd) return fs::errnoError("open", path);
  FileSink sink(fd.get(), path);
  TRY(releases.Download(stop, release, sink));
  if (::fsync(fd.get()) != 0) return fs::errnoError("sync", path);
  // Closed by hand to see a late write error; release() keeps the Fd from closing it twice.
  if (::close(fd.release()) != 0) return fs::errnoError("close", path);
  return {};
}

Result<std::string> fileSHA256(const std::string& path) {
  return crypto::fileSha256Hex(path, kMaxHashedBytes);
}

}  // namespace vantrel::update
