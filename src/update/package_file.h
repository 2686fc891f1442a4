// The downloaded installer package in an operation directory, and its digest.
#pragma once

#include <string>

#include "base/result.h"
#include "update/release_client.h"

namespace vantrel::update {

// Creates `path` exclusively (it must not exist) with mode 0700, downloads the pinned
// `release` into it and flushes it to stable storage. A partly written file stays in place
// for inspection.
Status downloadPackage(const Stop& stop, Releases& releases, const Release& release,
                       const std::string& path);

// The lower-case hex SHA-256 of at most the first 268,435,457 bytes of the file at `path`.
Result<std::string> fileSHA256(const std::string& path);

}  // namespace vantrel::update
