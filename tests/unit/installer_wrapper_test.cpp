// The installer wrapper run for real with bash: the installer's exit status lands in "result"
// (never half-written), its output is appended to "installer.log", and a termination signal is
// recorded as 143.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process.h"
#include "update/installer_wrapper.h"
#include "update/private_files.h"

using testing_support::readFile;
using testing_support::runProgram;
using testing_support::TempDir;

namespace {

class InstallerWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vantrel::update::atomicFile(wrapper(), vantrel::update::installerWrapper(), 0700));
  }
  std::string wrapper() const { return dir.path() + "/install.sh"; }
  std::string package(const std::string& body) {
    const std::string path = dir.path() + "/package.run";
    std::ofstream(path, std::ios::trunc) << body;
    return path;
  }
  TempDir dir;
};

TEST_F(InstallerWrapper, RecordsTheExitStatusAndAppendsTheLog) {
  EXPECT_EQ(readFile(wrapper()).rfind("#!/usr/bin/env bash\nset -uo pipefail\numask 077\n", 0), 0u);
  struct Case {
    const char* script;
    int code;
    std::string log;
  } const cases[] = {
      {"echo \"ok $*\"; echo warn >&2; exit 0", 0, "ok --listen :8080\nwarn\n"},
      // No exit on the first error inside the wrapper: the package's own status counts.
      {"false; echo \"again $1\"; exit 3", 3, "again --listen\n"},
  };
  std::string log;
  for (const auto& c : cases) {
    auto r =
        runProgram({"/bin/bash", wrapper(), dir.path(), package(c.script), "--listen", ":8080"});
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(readFile(dir.path() + "/result"), std::to_string(c.code) + "\n");
    log += c.log;
    EXPECT_EQ(readFile(dir.path() + "/installer.log"), log);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/result.tmp"));
    EXPECT_EQ(std::filesystem::status(dir.path() + "/installer.log").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(InstallerWrapper, TerminationIsRecordedAs143) {
  const std::string pkg = package("touch \"$(dirname \"$0\")/started\"; sleep 30; exit 0");
  // Like systemd, the signal goes to the unit's whole process group.
  const std::string driver =
      "set -m\n"
      "bash \"$1\" \"$2\" \"$3\" &\n"
      "pid=$!\n"
      "while [ ! -e \"$2/started\" ]; do sleep 0.02; done\n"
      "kill -TERM -- -$pid\n"
      "wait $pid\n"
      "echo $?\n";
  auto r = runProgram({"/bin/bash", "-c", driver, "driver", wrapper(), dir.path(), pkg});
  EXPECT_EQ(r.out, "143\n") << r.err;
  EXPECT_EQ(readFile(dir.path() + "/result"), "143\n");
}

}  // namespace
