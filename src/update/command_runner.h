// Running an external program (systemctl, systemd-run) bound to a stop signal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/stop.h"

namespace vantrel::update {

// Runs `program` (found through PATH) with `args`, killing it when `stop` is raised or its
// deadline passes, and gives its standard output and error together. Fails with
// "<program>: <output trimmed>" (or the failure's own text when there was no output) when it
// cannot start, exits non-zero or is killed.
Result<std::string> runCommand(const Stop& stop, const std::string& program,
                               const std::vector<std::string>& args);

// How the platform runs its commands; tests and the service use runCommand.
using CommandRunner = std::function<Result<std::string>(const Stop&, const std::string&,
                                                        const std::vector<std::string>&)>;

}  // namespace vantrel::update
