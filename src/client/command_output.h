// Running a short-lived helper program and collecting what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/stop_signal.h"

namespace vantrel::client {

// The failure text of a step abandoned because the stop signal fired.
inline constexpr std::string_view kInterrupted = "interrupted";

// Runs argv[0] (looked up on PATH) with no input and standard error discarded, and gives its
// standard output (at most 1 MiB is kept). A missing program, a non-zero exit, the time limit
// or the stop signal is a failure; the program is killed and reaped in the last two cases.
Result<std::string> commandOutput(const StopSignal& stop, const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit);

}  // namespace vantrel::client
