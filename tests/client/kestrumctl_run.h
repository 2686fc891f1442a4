// Running the real kestrumctl for black-box tests.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

struct ClientRun {
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value"; "NAME=" removes NAME
  std::string stdinText;         // standard input (empty input when not set)
  std::string cwd;               // working directory; the test's when empty
};

// Runs kestrumctl to completion. KESTRUM_SERVER, KESTRUM_TIMEOUT and the proxy variables of
// the test's own environment are removed unless `env` sets them.
RunResult kestrumctl(const ClientRun& run);
RunResult kestrumctl(std::vector<std::string> args, std::vector<std::string> env = {});

// The program's path.
std::string kestrumctlPath();

// "--server http://127.0.0.1:PORT" as arguments.
std::vector<std::string> serverArgs(uint16_t port);

}  // namespace testing_support
