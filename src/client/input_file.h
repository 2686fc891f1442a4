// Reading the JSON object named by --file (or standard input for "-").
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "client/client.h"
#include "client/raw_json.h"

namespace vantrel::client {

inline constexpr size_t kMaxInputFile = size_t(8) << 20;

// The object in the last --file value: at most 8 MiB, exactly one JSON object in UTF-8 (other
// bytes would reach the service as replacement characters); a key given twice keeps its later
// value. Every failure is a usage error.
Result<JsonMembers> readJSON(Client& c);

}  // namespace vantrel::client
