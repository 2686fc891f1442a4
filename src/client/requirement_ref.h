// How the req commands find a requirement from what the user typed: an internal ID or a code
// in any case.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "client/client.h"
#include "client/raw_json.h"

namespace vantrel::client {

// The API path of the requirement `text` names: "/requirements/42" or
// "/requirements/by-code/SYSTEM-0001".
Result<std::string> requirementPath(const std::string& text);

// The current record, as its members' raw texts, and its ID and version.
struct CurrentRequirement {
  JsonMembers members;
  int64_t id = 0;
  int64_t version = 0;
};

Result<CurrentRequirement> readRequirement(Client& c, const std::string& path);

// The internal ID of the requirement `text` names; a code costs one read.
Result<int64_t> requirementId(Client& c, const std::string& text);

}  // namespace vantrel::client
