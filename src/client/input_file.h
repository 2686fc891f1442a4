// Reading the JSON object named by --file (or standard input for "-").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

inline constexpr size_t kMaxInputFile = size_t(8) << 20;

// Members of a JSON object: key (decoded) to the member's raw JSON text, keys in byte order.
using JsonMembers = std::map<std::string, std::string>;

// The object in the last --file value: at most 8 MiB, exactly one JSON object in UTF-8 (other
// bytes would reach the service as replacement characters); a key given twice keeps its later
// value. Every failure is a usage error.
Result<JsonMembers> readJSON(Client& c);

// The members of `json` when it is exactly one valid JSON object in UTF-8.
std::optional<JsonMembers> objectMembers(std::string_view json);

}  // namespace vantrel::client
