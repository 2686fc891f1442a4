// The text form of the trace coverage: the numbers over active requirements, then the same
// numbers by requirement type and by functional domain.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::client {

// The tables for GET /trace/summary.
Result<std::string> traceSummaryTable(std::string_view answer);

}  // namespace vantrel::client
