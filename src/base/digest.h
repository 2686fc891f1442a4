// SHA-256 digests as lowercase hexadecimal text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::crypto {

// Incremental SHA-256 for data that arrives in pieces (files, streams).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  // 64 lowercase hexadecimal characters; ends the digest.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256Hex(std::string_view data);

// The digest of the first `maxBytes` bytes of the file at `path` (all of a smaller file), read
// in 64 KiB pieces; failures name the path.
Result<std::string> fileSha256Hex(const std::string& path, int64_t maxBytes);

}  // namespace vantrel::crypto
