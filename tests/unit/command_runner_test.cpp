// External commands run by the update flow: what they get to see and how failures read.
#include "update/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vantrel::update {
namespace {

TEST(CommandRunner, ChildInheritsNoDescriptorBeyondItsStandardStreams) {
  // A descriptor opened without close-on-exec, like a listening socket of the service: a child
  // holding it would keep the service's port busy after the service stopped.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  Stop stop;
  auto out = runCommand(stop, "sh",
                        {"-c", "test -e /proc/self/fd/" + std::to_string(leaked) +
                                   " && echo open || echo closed; echo stdin:$(cat)"});
  ::close(leaked);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out.value(), "closed\nstdin:\n");
}

TEST(CommandRunner, FailuresNameTheProgramAndSayWhy) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"sh", {"-c", "echo '  unit not found  ' >&2; exit 5"}, "sh: unit not found"},
      {"sh", {"-c", "exit 3"}, "sh: exit status 3"},
      {"sh", {"-c", "kill -TERM $$"}, "sh: signal: Terminated"},
  };
  for (const auto& c : cases) {
    Stop stop;
    auto out = runCommand(stop, c.program, c.args);
    ASSERT_FALSE(out.ok()) << c.expected;
    EXPECT_EQ(out.error().text(), c.expected);
  }
  Stop stop;
  auto missing = runCommand(stop, "no-such-program-anywhere", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("no-such-program-anywhere"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::update
