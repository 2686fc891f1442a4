// The text forms of the baseline commands that people read: the list of baselines, and one
// baseline's facts above a page of its requirements as they were frozen.
#pragma once

#include <string>
#include <string_view>

#include <cctz/time_zone.h>

#include "base/result.h"

namespace vantrel::client {

// The table for one page of GET /baselines, times shown in `zone`. A long description is cut
// to keep the rows within a terminal's width.
Result<std::string> baselineListTable(std::string_view answer, const cctz::time_zone& zone);

// The facts of GET /baselines/{id} and the table of one page of its requirements
// (GET /baselines/{id}/requirements).
Result<std::string> baselineShowText(std::string_view baseline, std::string_view requirements,
                                     const cctz::time_zone& zone);

}  // namespace vantrel::client
