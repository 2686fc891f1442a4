// The text form of a requirement's revision list: one row per revision, newest first, with a
// line for each run of versions that have no revision.
#pragma once

#include <string>
#include <string_view>

#include <cctz/time_zone.h>
#include <boost/json/array.hpp>

#include "base/result.h"

namespace vantrel::client {

// The table for one page of GET /requirements/{id}/revisions, times shown in `zone`.
Result<std::string> historyTable(std::string_view answer, const cctz::time_zone& zone);

// The short Chinese summary of a revision's `changes`, such as
// "名称; 默认描述已修改; 标签 +2 −1; 状态 active→inactive"; "" when there are none.
std::string changeSummary(const boost::json::array& changes);

// An instant of the service ("2026-12-18T06:30:00.123Z") as "2026-12-18 14:30:00" in `zone`;
// a text that does not read stays as it is.
std::string localTime(const std::string& instant, const cctz::time_zone& zone);

}  // namespace vantrel::client
