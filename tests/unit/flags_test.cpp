/*
 * Checks command-line parsing through a flag set that writes its results into variables bound to
 * it. A helper binds one text, one integer and one boolean option, parses the arguments and
 * returns the bound values with the outcome, the complaint and the unparsed rest. Two table tests
 * run through that helper, one for accepted forms and one for help and errors. The last test binds
 * the same options itself and compares the usage text in full.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct Parsed {
  FlagSet::Outcome outcome;
  std::string complaint;
  std::string listen = ":8080";
  int64_t limit = 50;
  bool version = false;
  std::vector<std::string> rest;
};

// The flag set holds addresses inside p, so p has to exist before the options are bound and is
// read only after parsing.
Parsed parse(std::vector<std::string> args) {
  Parsed p{};
  FlagSet flags("varnholt");
  flags.stringFlag("listen", &p.listen, ":8080", "HTTP listen address");
  flags.int64Flag("max-file-mib", &p.limit, 50, "Maximum document size in MiB");
  flags.boolFlag("version", &p.version, false, "Print application version and exit");
  auto r = flags.parse(args);
  p.outcome = r.outcome;
  p.complaint = r.complaint;
  p.rest = r.rest;
  return p;
}

}  // namespace

TEST(Flags, ValueForms) {
  using O = FlagSet::Outcome;
  struct Case {
    std::vector<std::string> args;
    std::string listen;
    int64_t limit;
    bool version;
  };
  // Integers follow C prefixes: 0x10 is 16 and 010 is octal 8. A bare boolean does not consume the
  // next argument, so -version -listen :9 sets both options.
  const Case cases[] = {
      {{"-listen", ":9"}, ":9", 50, false},
      {{"--listen=:9"}, ":9", 50, false},
      {{"-listen=", "x"}, "", 50, false},  // empty value, then a non-option stops parsing
      {{"-max-file-mib", "0x10"}, ":8080", 16, false},
      {{"-max-file-mib=010"}, ":8080", 8, false},
      {{"-max-file-mib=-1"}, ":8080", -1, false},
      {{"-version", "-listen", ":9"}, ":9", 50, true},
      {{"-version=false"}, ":8080", 50, false},
      {{"serve", "-listen", ":9"}, ":8080", 50, false},  // stops at the first non-option
      {{"--", "-listen", ":9"}, ":8080", 50, false},
      {{"-", "-listen", ":9"}, ":8080", 50, false},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    EXPECT_EQ(p.outcome, O::Ok) << p.complaint;
    EXPECT_EQ(p.listen, c.listen);
    EXPECT_EQ(p.limit, c.limit);
    EXPECT_EQ(p.version, c.version);
  }
  // The argument that stops parsing is itself kept in rest, and -x after it is not reported as
  // unknown.
  EXPECT_EQ(parse({"serve", "-x"}).rest, (std::vector<std::string>{"serve", "-x"}));
}

TEST(Flags, HelpAndComplaints) {
  using O = FlagSet::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    std::string complaint;
  };
  // Text that is no number and a number too large for int64 get different complaints. Help is an
  // outcome of its own and leaves the complaint empty.
  const Case cases[] = {
      {{"-h"}, O::Help, ""},
      {{"--help"}, O::Help, ""},
      {{"-nope"}, O::Error, "flag provided but not defined: -nope"},
      {{"-listen"}, O::Error, "flag needs an argument: -listen"},
      {{"-max-file-mib", "ten"},
       O::Error,
       "invalid value \"ten\" for flag -max-file-mib: parse error"},
      {{"-max-file-mib=99999999999999999999"},
       O::Error,
       "invalid value \"99999999999999999999\" for flag -max-file-mib: value out of range"},
      {{"-version=maybe"}, O::Error, "invalid boolean value \"maybe\" for -version: parse error"},
      {{"---listen"}, O::Error, "bad flag syntax: ---listen"},
      {{"-=x"}, O::Error, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    EXPECT_EQ(p.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(p.complaint, c.complaint);
  }
}

// A false boolean shows neither a type nor a default. The options are bound in alphabetical order,
// so the expected text would fit sorting as well as binding order.
TEST(Flags, UsageListsOptionsWithDefaults) {
  std::string listen;
  int64_t limit;
  bool version;
  FlagSet flags("varnholt");
  flags.stringFlag("listen", &listen, ":8080", "HTTP listen address");
  flags.int64Flag("max-file-mib", &limit, 50, "Maximum document size in MiB");
  flags.boolFlag("version", &version, false, "Print application version and exit");
  EXPECT_EQ(flags.usage(),
            "Usage of varnholt:\n"
            "  -listen string\n    \tHTTP listen address (default \":8080\")\n"
            "  -max-file-mib int\n    \tMaximum document size in MiB (default 50)\n"
            "  -version\n    \tPrint application version and exit\n");
}
