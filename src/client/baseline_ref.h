// How the baseline commands find a baseline from what the user typed: a word of digits is its
// ID, anything else its exact name, looked up in the list of baselines.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

// "/baselines/3".
std::string baselinePath(int64_t id);

// The ID of the baseline `text` names. An ID goes to the service as it is (the call that follows
// answers 404 for a stranger); a name walks the list's pages until it is found.
Result<int64_t> baselineId(Client& c, const std::string& text);

}  // namespace vantrel::client
