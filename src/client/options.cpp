/*
 * Splits the command-line words into options and positional arguments and answers lookups on the
 * result. parseOptions knows the option names from the tables below and refuses unknown names,
 * missing values and bad booleans. Whether an option suits the command is left to Options::check,
 * which takes that command's own list. Values stay text; the code that reads them checks their
 * range.
 */
#include "client/options.h"

#include <algorithm>
#include <array>
#include <optional>

#include "client/error.h"

namespace vantrel::client {

namespace {

// A name belongs in either this table or the boolean one: parseOptions tries the boolean one
// first, so a name in both would never take the next word. The size is written out and must grow
// with the list; too large a number leaves empty names, which would let "--=" through.
constexpr std::array<std::string_view, 30> kValueOptions = {
    "server",      "port",       "timeout", "file",     "output", "request-id", "expected-version",
    "revision",    "keyword",    "domain",  "platform", "model",  "type",       "tag",
    "section-tag", "status",     "from",    "to",       "page",   "page-size",  "namespace",
    "sort-by",     "sort-order", "socket",  "confirm",  "role",   "depth",      "linked",
    "name",        "description"};
constexpr std::array<std::string_view, 8> kBoolOptions = {"json",    "help",  "version", "all",
                                                          "preview", "apply", "up",      "suspect"};
// Only check reads this table. parseOptions keeps each repeat, so without that check a second
// --role would quietly win in one().
constexpr std::array<std::string_view, 6> kRepeatable = {"domain", "platform", "model",
                                                         "type",   "tag",      "section-tag"};
constexpr std::array<std::string_view, 6> kGlobal = {"server", "port", "timeout",
                                                     "json",   "help", "version"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// The boolean spellings command lines have always accepted.
std::optional<bool> parseBool(std::string_view v) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (v == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// substr stops at the end of s, so a word shorter than the prefix compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool Options::has(std::string_view name) const {
  return values.find(std::string(name)) != values.end();
}

std::string Options::one(std::string_view name) const {
  auto it = values.find(std::string(name));
  return it == values.end() || it->second.empty() ? std::string() : it->second.back();
}

const std::vector<std::string>& Options::all(std::string_view name) const {
  // Static, so the reference returned for an absent option stays valid after the call.
  static const std::vector<std::string> kNone;
  auto it = values.find(std::string(name));
  return it == values.end() ? kNone : it->second;
}

bool Options::flag(std::string_view name) const {
  auto it = flags.find(std::string(name));
  return it != flags.end() && it->second;
}

Status Options::check(std::string_view allowed) const {
  auto isAllowed = [&](std::string_view name) {
    if (contains(kGlobal, name)) return true;
    size_t pos = 0;
    // Compares whole names: with "role to", the name "rol" does not pass. The last name ends where
    // the string does.
    while (pos < allowed.size()) {
      size_t end = allowed.find(' ', pos);
      if (end == allowed.npos) end = allowed.size();
      if (allowed.substr(pos, end - pos) == name) return true;
      pos = end + 1;
    }
    return false;
  };
  // Walks in name order, so of several faults the alphabetically first is reported, whatever its
  // place on the command line.
  for (const auto& [name, list] : values) {
    if (!isAllowed(name)) return usageError("此命令不支持 --" + name);
    if (list.size() > 1 && !contains(kRepeatable, name)) {
      return usageError("选项不能重复：--" + name);
    }
  }
  // Presence alone counts, so --up=false is refused too where up is not allowed. Repeats cannot be
  // seen here, as a flag keeps one entry.
  for (const auto& [name, value] : flags) {
    if (!isAllowed(name)) return usageError("此命令不支持 --" + name);
  }
  return {};
}

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i] == "-h" ? "--help" : args[i];
    if (arg == "--") {
      // Everything after "--" is positional, even words that start with a dash, and is not parsed
      // further.
      o.args.insert(o.args.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!startsWith(arg, "--")) {
      // A lone "-" is no positional argument either: standard input is only a file value.
      if (!arg.empty() && arg[0] == '-') return usageError("未知选项：" + arg);
      o.args.push_back(std::move(arg));
      continue;
    }
    std::string_view rest = std::string_view(arg).substr(2);
    const size_t eq = rest.find('=');
    // For --page=2, eq is 4 and name is "page"; without "=" eq is npos and the whole word is
    // taken. Only the first "=" splits, so --name=a=b has the value "a=b".
    const std::string name(rest.substr(0, eq));
    const bool inline_ = eq != rest.npos;
    if (contains(kBoolOptions, name)) {
      // A bare flag means true and never takes the next word: in "--json false", false becomes a
      // positional argument.
      bool v = true;
      if (inline_) {
        auto parsed = parseBool(rest.substr(eq + 1));
        if (!parsed) return usageError("布尔选项值不正确：" + arg);
        v = *parsed;
      }
      // A later occurrence replaces an earlier one. The json field mirrors its flag, so the two
      // have to change together.
      o.flags[name] = v;
      if (name == "json") o.json = v;
      continue;
    }
    if (!contains(kValueOptions, name)) return usageError("未知选项：--" + name);
    if (inline_) {
      // The inline form is the way to give a value that starts with "--". An empty tail is kept,
      // so has() is true and one() gives "".
      o.values[name].emplace_back(rest.substr(eq + 1));
      continue;
    }
    // The next word is the value unless it is another option; "-" and "-5" are values.
    if (i + 1 >= args.size() || startsWith(args[i + 1], "--")) {
      return usageError("--" + name + " 缺少值");
    }
    // The increment also consumes the value, which would otherwise be read again as an argument.
    o.values[name].push_back(args[++i]);
  }
  return o;
}

// Looks at every word, even option values and those after "--", since there is no parse result to
// tell them apart. parseOptions accepts --json=1, but it does not count here.
bool jsonModeOfRawArgs(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json" || a == "--json=true") json = true;
    if (a == "--json=false") json = false;
  }
  return json;
}

}  // namespace vantrel::client
