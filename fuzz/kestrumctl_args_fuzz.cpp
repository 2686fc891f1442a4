// Fuzzes the client's command-line parser and its duration reader. Beyond "no crash, no hang":
// a parsed command line accounts for every word it was given, its output mode agrees with its
// flags, option checks never fail on the global options alone, and a span read with a minus
// sign is the negation of the same span without one.
//
// Input layout: the words of a command line separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/duration.h"
#include "client/options.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "kestrumctl_args_fuzz: %s\n", what);
    abort();
  }
}

void checkDuration(const std::string& text) {
  const auto span = vantrel::client::parseDuration(text);
  if (text.empty() || text[0] == '-' || text[0] == '+') return;
  const auto negative = vantrel::client::parseDuration("-" + text);
  const auto positive = vantrel::client::parseDuration("+" + text);
  check(positive == span, "a plus sign changed the span");
  if (span) {
    check(*span >= 0, "an unsigned span is negative");
    check(negative && *negative == -*span, "a minus sign did not negate the span");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  if (words.size() > 64) return 0;

  for (const auto& w : words) checkDuration(w);
  (void)vantrel::client::jsonModeOfRawArgs(words);
  auto parsed = vantrel::client::parseOptions(words);
  if (!parsed) {
    check(parsed.error().isApi() && parsed.error().code() == "arguments",
          "a refused command line is not a usage error");
    return 0;
  }
  const auto& o = *parsed;
  size_t accounted = o.args.size();
  for (const auto& [name, values] : o.values) {
    check(!values.empty(), "a value option without values");
    check(o.has(name), "has() misses a given option");
    check(o.one(name) == values.back(), "one() is not the last value");
    accounted += values.size();
  }
  accounted += o.flags.size();
  check(accounted <= words.size(), "more options and arguments than words");
  check(o.json == o.flag("json"), "the output mode disagrees with the json flag");
  if (o.values.empty() && o.flags.size() <= 3 && !o.flags.count("all") &&
      !o.flags.count("preview") && !o.flags.count("apply")) {
    check(o.check("").ok(), "global options alone were refused");
  }
  return 0;
}
