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
  if (::close(fd.release()) != 0) return fs::errnoError("close", path);
  return {};
}

Result<std::string> fileSHA256(const std::string& path) {
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fs::errnoError("open", path);
  crypto::Sha256 hash;
  char buf[1 << 16];
  int64_t left = kMaxHashedBytes;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof buf));
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fs::errnoError("read", path);
    if (n == 0) break;
    hash.update(std::string_view(buf, static_cast<size_t>(n)));
    left -= n;
  }
  return hash.hexDigest();
}

}  // namespace vantrel::update
