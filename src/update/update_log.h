// The update log: each update event goes to the service logger and is appended to "update.log"
// in the updates directory as "<local time, RFC 3339 seconds> <message>".
#pragma once

#include <string>
#include <string_view>

#include "base/log.h"

namespace vantrel::update {

// Never fails: a log file that cannot be opened or written is skipped.
void logUpdateEvent(Logger& logger, const std::string& updatesDir, std::string_view message);

}  // namespace vantrel::update
