// A finished workbook sent as a download: its headers, and its bytes streamed from memory.
#pragma once

#include <cctz/time_zone.h>

#include <chrono>
#include <string_view>

#include "app/sheet_writer.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

inline constexpr std::string_view kWorkbookMediaType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Answers 200 with `file` named `prefix` and `now` in `zone` as YYYYMMDD-HHMMSS, ".xlsx".
// A failure after the headers cannot be answered any more; the connection just ends.
Status sendWorkbook(http::ResponseWriter& w, const MemoryFile& file, std::string_view prefix,
                    std::chrono::system_clock::time_point now, const cctz::time_zone& zone);

}  // namespace vantrel::app
