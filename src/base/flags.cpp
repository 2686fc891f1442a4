/*
 * Keeps a table of options, each tied to a variable of the caller. Registering writes the default
 * into that variable at once and parsing overwrites it, so options are registered first and their
 * variables must outlive the parse. The parser looks each name up in the table and has the text
 * converted according to the option's kind. Inner steps report errors as text, with an empty
 * string for success.
 */
#include "base/flags.h"

#include <algorithm>

namespace vantrel {

void FlagSet::stringFlag(std::string name, std::string* target, std::string value,
                         std::string usage) {
  *target = value;
  // The target already has its copy, so the value can be moved into the table, where it serves as
  // the default text in the usage.
  flags_.push_back({std::move(name), Kind::String, target, std::move(value), std::move(usage)});
}

void FlagSet::int64Flag(std::string name, int64_t* target, int64_t value, std::string usage) {
  *target = value;
  flags_.push_back({std::move(name), Kind::Int64, target, std::to_string(value), std::move(usage)});
}

void FlagSet::boolFlag(std::string name, bool* target, bool value, std::string usage) {
  *target = value;
  flags_.push_back(
      {std::move(name), Kind::Bool, target, value ? "true" : "false", std::move(usage)});
}

// The first of two options with the same name wins. The pointer goes into flags_, so registering
// another option may invalidate it.
FlagSet::Flag* FlagSet::find(const std::string& name) {
  for (auto& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

static int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above the largest base, 16, so the caller's `d >= base` test also refuses characters that are
  // not digits.
  return 99;
}

// Strips the sign, then the base prefix, and gathers the magnitude unsigned. `out` is written only
// on success.
std::string parseFlagInt(const std::string& text, int64_t* out) {
  std::string_view s = text;
  if (s.empty()) return "parse error";
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting this bit lowers the case of a letter, so 0X1F reads like 0x1f.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
      prefixed = true;
    } else {
      // A plain leading zero means octal: 010 gives 8, while 08 is a parse error. A lone 0 is too
      // short to get here and stays decimal.
      base = 8;
      s.remove_prefix(1);
      prefixed = true;
    }
  }
  if (s.empty() && !(base == 8 && prefixed && text.find_first_of("oO") == std::string::npos)) {
    return "parse error";
  }
  uint64_t value = 0;
  bool overflow = false;
  char previous = prefixed ? '_' : '0';  // a prefix acts as a digit boundary
  for (char c : s) {
    if (c == '_') {
      // Refuses 1_000, which has no prefix, and 0x1__0, which doubles the underscore.
      if (!prefixed || previous == '_') return "parse error";
      previous = c;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) return "parse error";
    previous = c;
    // Checked before the multiplication, which would otherwise wrap around unnoticed.
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      // Scanning goes on, so a bad character further along is still reported as a parse error
      // rather than a range error.
      continue;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // An underscore must be followed by a digit, so 0x1_ is refused.
  if (previous == '_' && !s.empty()) return "parse error";
  // The negative side reaches one further: -9223372036854775808 has the magnitude 2^63, and the
  // unsigned `0 - value` below yields its bit pattern.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || value > limit) return "value out of range";
  *out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return "";
}

static bool parseBool(const std::string& s, bool* out) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (s == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (s == f) return *out = false, true;
  }
  return false;
}

// `kind` tells which type the void pointer really has. Numbers and booleans are converted into a
// local first, so a refused value leaves the target as it was.
std::string FlagSet::set(Flag& flag, const std::string& value) {
  switch (flag.kind) {
    case Kind::String:
      *static_cast<std::string*>(flag.target) = value;
      return "";
    case Kind::Int64: {
      int64_t v = 0;
      std::string reason = parseFlagInt(value, &v);
      if (!reason.empty())
        return "invalid value \"" + value + "\" for flag -" + flag.name + ": " + reason;
      *static_cast<int64_t*>(flag.target) = v;
      return "";
    }
    case Kind::Bool: {
      bool v = false;
      if (!parseBool(value, &v))
        return "invalid boolean value \"" + value + "\" for -" + flag.name + ": parse error";
      *static_cast<bool*>(flag.target) = v;
      return "";
    }
  }
  return "";
}

FlagSet::Parsed FlagSet::parse(const std::vector<std::string>& args) {
  Parsed result;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is too short to be an option and ends the parsing like any other plain argument.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {
      ++i;  // "--" ends the options
      break;
    }
    std::string name = arg.substr(dashes);
    // Refuses forms such as ---x and -=x.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      result.outcome = Outcome::Error;
      result.complaint = "bad flag syntax: " + arg;
      return result;
    }
    std::string value;
    bool hasValue = false;
    // Only the first '=' splits: -a=b=c gives a the value b=c. With -a= the value is empty but
    // still counts as given.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    Flag* flag = find(name);
    if (!flag) {
      // Reached only for unregistered names, so a program can define its own h or help.
      if (name == "help" || name == "h") {
        result.outcome = Outcome::Help;
        return result;
      }
      result.outcome = Outcome::Error;
      result.complaint = "flag provided but not defined: -" + name;
      return result;
    }
    // A boolean does not take the next argument: in "-v false", v becomes true and "false" ends
    // the options.
    if (flag->kind == Kind::Bool && !hasValue) {
      value = "true";
      hasValue = true;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.outcome = Outcome::Error;
        result.complaint = "flag needs an argument: -" + name;
        return result;
      }
      // Taken whatever it looks like, so "-n -5" sets n to -5.
      value = args[++i];
    }
    // Options set before a failing one keep their new values.
    if (std::string complaint = set(*flag, value); !complaint.empty()) {
      result.outcome = Outcome::Error;
      result.complaint = complaint;
      return result;
    }
  }
  result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
                     args.end());
  return result;
}

std::string FlagSet::usage() const {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  // Sorts pointers, leaving flags_ in its registration order.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* f : sorted) {
    out += "  -" + f->name;
    if (f->kind == Kind::String) out += " string";
    if (f->kind == Kind::Int64) out += " int";
    out += "\n    \t" + f->usage;
    if (f->kind == Kind::String && !f->defaultText.empty())
      out += " (default \"" + f->defaultText + "\")";
    if (f->kind == Kind::Int64 && f->defaultText != "0") out += " (default " + f->defaultText + ")";
    out += "\n";
  }
  return out;
}

}  // namespace vantrel
