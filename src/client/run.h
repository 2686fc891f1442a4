// One run of the client: parse the command line, answer help and version, find the server,
// run the command, and report a failure on the error stream. Gives the exit status (0 to 5).
#pragma once

#include <string>
#include <vector>

#include "base/stop.h"

namespace vantrel::client {

int run(const Stop& stop, const std::vector<std::string>& args, int in, int out, int err);

}  // namespace vantrel::client
