// The service's command line, start-up and shutdown, seen from outside.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;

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
