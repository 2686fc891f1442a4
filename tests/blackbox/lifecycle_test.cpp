// The service's command line, start-up and shutdown, seen from outside.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "base/time.h"
#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;

// Runs the built program as a child process and checks what a caller can see: exit status, both
// output streams, the data directory and HTTP answers. Runs that should end by themselves go
// through runProgram; those that need a live server use Service::start, read settings over HTTP
// and end with a stop signal. The expected statuses form one scheme: 0 for version, help and a
// requested stop, 2 for options that cannot be parsed, 1 for a start that fails after parsing.
TEST(Lifecycle, VersionPrintsLineAndCreatesNothing) {
  TempDir dir;
  std::string data = dir.path() + "/data";
  for (const char* flag : {"-version", "--version", "-version=true"}) {
    auto r = runProgram({VANTREL_VARNHOLT_BIN, flag, "-data-dir", data});
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out, "Vantrel v0.7.3\n") << flag;
    EXPECT_FALSE(std::filesystem::exists(data)) << flag;
  }
}

namespace {

// Returns the raw JSON text, not a parsed value, so callers that search it depend on the order of
// the keys and on there being no spaces between them.
std::string configBody(Service& s) {
  return httpRequest(s.port(), "GET", "/api/v1/config").body;
}

}  // namespace

// Usage goes to standard error even when help was asked for, so standard output stays empty in
// each case and only the exit status tells help from a mistake.
TEST(Lifecycle, HelpAndBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string complaint;  // "" for help
  };
  const Case cases[] = {
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-nope"}, 2, "flag provided but not defined: -nope"},
      {{"-max-file-mib", "ten"}, 2, "invalid value \"ten\" for flag -max-file-mib: parse error"},
      {{"-listen"}, 2, "flag needs an argument: -listen"},
      {{"-version=maybe"}, 2, "invalid boolean value \"maybe\" for -version: parse error"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VANTREL_VARNHOLT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = runProgram(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-max-file-mib int\n    \tMaximum document size in MiB (default 50)"),
              std::string::npos);
    if (!c.complaint.empty()) {
      // The complaint has to be the very first line, ahead of the usage text. The extra character
      // is its newline: the 36 characters for -nope are compared as 37, so a longer message with
      // the same start fails.
      EXPECT_EQ(r.err.substr(0, c.complaint.size() + 1), c.complaint + "\n");
    }
  }
}

// Parsing ends at "extra", so the undefined -nope after it is never reported; given first, it
// would end the run with status 2.
TEST(Lifecycle, OptionsAfterANonOptionAreIgnored) {
  TempDir dir;
  auto r = runProgram({VANTREL_VARNHOLT_BIN, "-version", "extra", "-nope"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Vantrel v0.7.3\n");
}

TEST(Lifecycle, DefaultsAndZeroLimits) {
  // Zero limits and an empty zone stand for the defaults, not for "none" or "unlimited": 0 MiB
  // becomes 50 * 1024 * 1024 = 52428800 bytes.
  auto s = Service::start({.args = {"-max-file-mib", "0", "-max-documents", "0", "-export-limit",
                                    "0", "-timezone", ""}});
  ASSERT_TRUE(s);
  auto body = configBody(*s);
  EXPECT_NE(
      body.find(
          R"("export_limit":10000,"max_documents":20,"max_file_bytes":52428800,"timezone":"Asia/Shanghai")"),
      std::string::npos)
      << body;
  EXPECT_EQ(s->stop(), 0);

  auto custom =
      Service::start({.args = {"-max-file-mib", "1", "-max-documents", "3", "-export-limit", "7"}});
  ASSERT_TRUE(custom);
  body = configBody(*custom);
  EXPECT_NE(body.find(R"("export_limit":7,"max_documents":3,"max_file_bytes":1048576)"),
            std::string::npos)
      << body;
}

TEST(Lifecycle, StartupFailuresExitWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    // Inserted into a regular expression unescaped, so a new message containing characters such as
    // parentheses must escape them.
    std::string logged;
  };
  const Case cases[] = {
      {{"-max-file-mib", "-1"}, "invalid limits"},
      {{"-max-documents", "-5"}, "invalid limits"},
      {{"-export-limit", "-1"}, "invalid limits"},
      {{"-max-file-mib", "9223372036854775807"}, "invalid limits"},  // would overflow as bytes
      {{"-timezone", "Mars/Olympus"}, "unknown time zone Mars/Olympus"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Port 0 lets the system pick a free port, so a clash cannot be what makes the start fail.
    std::vector<std::string> argv = {VANTREL_VARNHOLT_BIN, "-listen", "127.0.0.1:0", "-data-dir",
                                     dir.path() + "/d"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = runProgram(argv);
    // These values parse as options, even the largest 64-bit integer, hence status 1 and not 2.
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    // One fatal line: date, time, then the message.
    EXPECT_TRUE(
        std::regex_match(r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + c.logged + "\n")))
        << r.err;
  }
}

TEST(Lifecycle, ZonesResolveWithoutAZoneDatabase) {
  TempDir empty;
  // TZDIR names an empty directory, so the zone data has to come from somewhere else.
  auto s = Service::start(
      {.args = {"-timezone", "Pacific/Kiritimati"}, .env = {"TZDIR=" + empty.path()}});
  ASSERT_TRUE(s);
  auto zone = vantrel::timeutil::loadZone("Pacific/Kiritimati");
  ASSERT_TRUE(zone.ok());
  // Kiritimati is 14 hours ahead of UTC: at 12:00 UTC on 1 May it is already 2 May there, so a
  // silent fall back to UTC would show for much of the day.
  std::string today = vantrel::timeutil::formatDate(vantrel::timeutil::Clock::now(), *zone);
  auto body = configBody(*s);
  EXPECT_NE(body.find("\"timezone\":\"Pacific/Kiritimati\",\"today\":\"" + today + "\""),
            std::string::npos)
      << body;
  s->stop();
  auto unknown = runProgram({VANTREL_VARNHOLT_BIN, "-listen", "127.0.0.1:0", "-data-dir",
                             empty.path() + "/d", "-timezone", "Pacific/Nowhere"},
                            {"TZDIR=" + empty.path()});
  EXPECT_EQ(unknown.exitCode, 1);
}

TEST(Lifecycle, DataDirectoryLayoutAndStopSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    auto s = Service::start();
    ASSERT_TRUE(s);
    // The empty suffix checks the data directory itself.
    for (const char* sub : {"", "/uploads", "/tmp"}) {
      struct stat st {};
      ASSERT_EQ(::stat((s->dataDir() + sub).c_str(), &st), 0) << sub;
      // The mask drops the file type bits and keeps the permissions: full access for the owner,
      // read and enter for the group, nothing for others.
      EXPECT_EQ(st.st_mode & 07777, 0750u) << sub;
    }
    EXPECT_TRUE(std::filesystem::exists(s->dataDir() + "/app.db"));
    EXPECT_EQ(s->stop(sig), 0);
    // The log is compared after the stop and must match as a whole, so shutdown may not add a line
    // of its own.
    std::string line = "Vantrel v0.7.3 listening on 127.0.0.1:" + std::to_string(s->port()) +
                       "; data=" + s->dataDir();
    EXPECT_TRUE(
        std::regex_match(s->log(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + line + "\n")))
        << s->log();
  }
}

TEST(Lifecycle, AddressInUseIsFatal) {
  auto first = Service::start();
  ASSERT_TRUE(first);
  TempDir dir;
  auto r =
      runProgram({VANTREL_VARNHOLT_BIN, "-listen", "127.0.0.1:" + std::to_string(first->port()),
                  "-data-dir", dir.path() + "/d"});
  EXPECT_EQ(r.exitCode, 1);
  // The address is not held, so the service never claims to listen on it.
  EXPECT_EQ(r.err.find("listening on"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bind: Address already in use"), std::string::npos) << r.err;
  // The failed second start must leave the holder of the port running.
  EXPECT_TRUE(first->running());
}

TEST(Lifecycle, MalformedListenAddressIsFatal) {
  TempDir dir;
  // In turn: no port separator, a port above 65535, a service name in place of a number, and an
  // unclosed bracket.
  for (const char* address : {"8080", "127.0.0.1:99999", "127.0.0.1:http", "[::1:80"}) {
    auto r = runProgram({VANTREL_VARNHOLT_BIN, "-listen", address, "-data-dir", dir.path() + "/d"});
    EXPECT_EQ(r.exitCode, 1) << address;
    EXPECT_NE(r.err.find(std::string("listen tcp ") + address), std::string::npos) << r.err;
  }
}

TEST(Lifecycle, IdleKeepAliveConnectionsDoNotDelayShutdown) {
  auto s = Service::start();
  ASSERT_TRUE(s);
  // Holds the connections open until after the stop; were they destroyed earlier, the client would
  // have closed them and nothing idle would be left to delay shutdown.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(s->port()));
    ASSERT_TRUE(idle.back()->request("GET", "/api/v1/health"));
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s->stop(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The service itself must close each connection, not just exit in time.
  for (auto& conn : idle) EXPECT_TRUE(conn->waitClosed(1000));
}
