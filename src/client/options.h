// The parsed command line: value options (every occurrence kept in order), boolean options,
// positional arguments and the output mode. Options may stand anywhere among the words.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantrel::client {

struct Options {
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, bool> flags;
  std::vector<std::string> args;  // the first is the command
  bool json = false;

  // Whether the value option was given at all, even with an empty value.
  bool has(std::string_view name) const;
  // Its last value, or "" when it was not given.
  std::string one(std::string_view name) const;
  // Every value of the option in command-line order.
  const std::vector<std::string>& all(std::string_view name) const;
  // A boolean option; absent reads as false.
  bool flag(std::string_view name) const;
  // Refuses options outside the global ones and `allowed` (names separated by blanks), and
  // repeats of options that may be given once.
  Status check(std::string_view allowed) const;
};

Result<Options> parseOptions(const std::vector<std::string>& args);

// The output mode for reporting a command line that does not parse: only the exact forms
// --json, --json=true and --json=false count, the last one winning.
bool jsonModeOfRawArgs(const std::vector<std::string>& args);

}  // namespace vantrel::client
