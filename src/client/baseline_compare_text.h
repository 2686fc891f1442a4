// The text form of a baseline comparison: the two sides, the counts, then one row per
// requirement added, removed or changed, with the versions on each side.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::client {

// The text for GET /baselines/{id}/compare.
Result<std::string> baselineCompareText(std::string_view answer);

}  // namespace vantrel::client
