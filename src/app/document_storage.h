// Where document files live under the data directory, and how they are named.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::app {

// Accepted files, each named by its storage key alone (no extension).
inline constexpr std::string_view kUploadsDir = "uploads";
// Files still being received, named kReceivingPrefix plus a random suffix; nothing else
// creates files there.
inline constexpr std::string_view kReceivingDir = "tmp";
inline constexpr std::string_view kReceivingPrefix = "upload-";

// How long an unlinked, unretained file stays available: after its upload, or after a save
// removed its last link.
inline constexpr std::chrono::seconds kUnlinkedLifetime{86400};

// A storage key is this many random bytes, written as lowercase hexadecimal.
inline constexpr size_t kStorageKeyBytes = 16;

// A new storage key: 16 bytes from the system's secure random source as 32 lowercase hex
// digits. The key is the only link between a documents row and its file. Thread-safe.
Result<std::string> randomKey();

// DataDir/uploads/<key>.
std::string storedFilePath(std::string_view dataDir, std::string_view key);

}  // namespace vantrel::app
