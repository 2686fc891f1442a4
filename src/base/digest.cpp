/*
 * Computes SHA-256 through an OpenSSL digest context held by one class, which the two free
 * functions drive for a string and for a file. The order is construction, any number of updates,
 * then one hexDigest, which finalises the context.
 */
#include "base/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fs.h"

namespace vantrel::crypto {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

// Defaulted here rather than in the header, because unique_ptr needs the complete State to delete
// it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  EVP_DigestUpdate(state_->ctx, data.data(), data.size());
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.update(data);
  return hash.hexDigest();
}

Result<std::string> fileSha256Hex(const std::string& path, int64_t maxBytes) {
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fs::errnoError("open", path);
  Sha256 hash;
  char buf[1 << 16];
  // A limit of zero or less skips the loop and gives the digest of empty data.
  int64_t left = maxBytes;
  while (left > 0) {
    // Never asks beyond the limit: for 100,000 bytes, a full first read of 65,536 leaves at most
    // 34,464.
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

}  // namespace vantrel::crypto
