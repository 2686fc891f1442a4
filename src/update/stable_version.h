// Ordering of stable versions, shared by the service and the client.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vantrel::update {

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`; build identifiers never count.
// Fails with "stable semantic version required" unless both are stable versions.
Result<int> CompareStable(std::string_view a, std::string_view b);

}  // namespace vantrel::update
