// The journal and its lock between two real processes: a lock held by one process refuses the
// other, and a writer killed at any moment leaves the old or the new journal, never a torn one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"
#include "update/errors.h"
#include "update/journal.h"
#include "update/private_files.h"

using namespace vantrel::update;
using testing_support::runProgram;
using testing_support::TempDir;

namespace {

// The helper program with a pipe on its standard input and one on its standard output.
class Helper {
 public:
  Helper(const std::string& command, const std::string& arg) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv = {VANTREL_UPDATE_HELPER_BIN, command, arg};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Helper() {
    if (stdin_ >= 0) ::close(stdin_);
    ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The next line the helper printed.
  std::string line() {
    std::string s;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  // Ends its standard input and waits for its exit status.
  int finish() {
    ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace

TEST(UpdateProcesses, ALockHeldByOneProcessRefusesTheOthers) {
  TempDir dir;
  const std::string path = dir.path() + "/update.lock";
  Helper holder("hold", path);
  ASSERT_EQ(holder.line(), "held");

  auto mine = acquire(path);
  ASSERT_FALSE(mine);
  EXPECT_TRUE(isConflict(mine.error()));
  auto other = runProgram({VANTREL_UPDATE_HELPER_BIN, "try", path});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.out, "update conflict\n");

  EXPECT_EQ(holder.finish(), 0);
  auto after = runProgram({VANTREL_UPDATE_HELPER_BIN, "try", path});
  EXPECT_EQ(after.exitCode, 0);
  EXPECT_EQ(after.out, "acquired\n");
  EXPECT_TRUE(acquire(path));
}

TEST(UpdateProcesses, ALockDiesWithItsProcess) {
  TempDir dir;
  const std::string path = dir.path() + "/update.lock";
  auto mine = acquire(path);
  ASSERT_TRUE(mine);
  EXPECT_EQ(runProgram({VANTREL_UPDATE_HELPER_BIN, "try", path}).out, "update conflict\n");
  Helper holder("hold", dir.path() + "/control.lock");
  ASSERT_EQ(holder.line(), "held");
  holder.kill();  // killed, not closed: the system releases the lock
  EXPECT_TRUE(acquire(dir.path() + "/control.lock"));
}

TEST(UpdateProcesses, AWriterKilledMidWriteLeavesAWholeJournal) {
  TempDir dir;
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> pause(0, 3000);
  for (int round = 0; round < 25; ++round) {
    {
      Helper writer("churn", dir.path());
      ASSERT_EQ(writer.line(), "writing") << "round " << round;
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      writer.kill();
    }
    auto op = readJournal(dir.path());
    ASSERT_TRUE(op) << "round " << round << ": " << op.error().text();
    ASSERT_TRUE(op->has_value());
    const bool first = (*op)->ID == std::string(32, 'a');
    EXPECT_EQ((*op)->TargetVersion, first ? "1.0.0" : "2.0.0");
    EXPECT_EQ((*op)->Error.size(), first ? 0u : 30000u);
  }
}
