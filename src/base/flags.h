// Command-line options in the classic single-dash style: -name or --name, the value after
// '=' or as the next argument (booleans only after '='), parsing stops at the first
// non-option or after "--". -h and -help ask for the usage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void stringFlag(std::string name, std::string* target, std::string value, std::string usage);
  void int64Flag(std::string name, int64_t* target, int64_t value, std::string usage);
  void boolFlag(std::string name, bool* target, bool value, std::string usage);

  enum class Outcome { Ok, Help, Error };
  struct Parsed {
    Outcome outcome = Outcome::Ok;
    std::string complaint;          // for Error
    std::vector<std::string> rest;  // arguments after the options
  };
  Parsed parse(const std::vector<std::string>& args);

  // "Usage of <program>:" and one entry per option, sorted by name, with defaults.
  std::string usage() const;

 private:
  enum class Kind { String, Int64, Bool };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string defaultText;
    std::string usage;
  };
  Flag* find(const std::string& name);
  std::string set(Flag& flag, const std::string& value);

  std::string program_;
  std::vector<Flag> flags_;
};

// Parses an integer as the options do: optional sign, base prefixes 0x, 0o, 0b or a leading
// 0 for octal, underscores between digits after a prefix. Returns "" or the reason
// ("parse error", "value out of range").
std::string parseFlagInt(const std::string& text, int64_t* out);

}  // namespace vantrel
