// Running an external program (systemctl, systemd-run) for the update flow, bound to a Stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/stop.h"

namespace vantrel::update {

// Runs `program` (found through PATH) with `args`, with nothing of the service but its
// environment (no other descriptors, default signal handling), killing it when `stop` ends,
// and gives its standard output and error together. Fails with "<program>: <output trimmed>"
// (or the failure's own text when there was no output) when it cannot start, exits non-zero
// or is killed.
Result<std::string> runCommand(const Stop& stop, const std::string& program,
                               const std::vector<std::string>& args);

// How the platform runs its commands; tests and the service use runCommand.
using CommandRunner = std::function<Result<std::string>(const Stop&, const std::string&,
                                                        const std::vector<std::string>&)>;

}  // namespace vantrel::update
