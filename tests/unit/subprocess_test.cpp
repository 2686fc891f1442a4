// The one way the programs start a helper: what the helper gets to see under each option, how
// it ends, and how a Stop cuts it short.
#include "base/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs small shell scripts through runSubprocess and compares their output, exit status and
// running time with what each option promises. The scripts inspect themselves through /proc or
// print process ids, so the captured output is the evidence. mustRun serves the cases where the
// program is expected to start, while ended and endsWithin watch processes the helper left behind.
// Several tests change state of the whole test process, such as signal settings or an open
// descriptor, and put it back at their end.
SubprocessEnd mustRun(const Stop& stop, const std::vector<std::string>& argv,
                      const SubprocessOptions& options = {}) {
  auto end = runSubprocess(stop, argv, options);
  // The error is read only if the expectation fails, since gtest evaluates the streamed text just
  // then. The test then goes on with a default SubprocessEnd.
  EXPECT_TRUE(end.ok()) << end.error().text();
  return end.ok() ? std::move(end).value() : SubprocessEnd{};
}

TEST(Subprocess, OptionsDecideWhatTheProgramSees) {
  // A descriptor opened without close-on-exec, like a listening socket of the service.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which exist in the helper in either case, so a
  // descriptor there would prove nothing about inheritance.
  ASSERT_GE(leaked, 3);
  const std::string fd = std::to_string(leaked);
  SubprocessOptions none;
  SubprocessOptions stderrToo;
  stderrToo.capture_stderr = true;
  SubprocessOptions closed;
  closed.close_other_descriptors = true;
  SubprocessOptions capped;
  // Five bytes of the endless "y\n" lines are "y\ny\ny". The script writes 100000 bytes and must
  // still succeed, so the cap may not end the reading early.
  capped.max_output = 5;
  struct Case {
    const char* name;
    SubprocessOptions options;
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {"standard error discarded", none, "echo out; echo err >&2", "out\n"},
      {"standard error captured", stderrToo, "echo out; echo err >&2", "out\nerr\n"},
      {"standard input is empty", none, "echo in:$(cat)", "in:\n"},
      {"descriptors inherited", none, "test -e /proc/self/fd/" + fd + " && echo open", "open\n"},
      {"descriptors closed", closed, "test -e /proc/self/fd/" + fd + " || echo closed", "closed\n"},
      {"output capped, the rest read and dropped", capped, "yes | head -c 100000", "y\ny\ny"},
  };
  for (const auto& c : cases) {
    SubprocessEnd end = mustRun(Stop(), {"sh", "-c", c.script}, c.options);
    EXPECT_EQ(end.output, c.expected) << c.name;
    EXPECT_TRUE(end.succeeded()) << c.name;
  }
  ::close(leaked);
}

TEST(Subprocess, SignalsAndProcessGroup) {
  // The caller ignores SIGPIPE (as the client does) and blocks SIGTERM (as for its Stop).
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, and so does the blocked mask set below. That is
  // why the helper would see both unless runSubprocess resets them.
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);

  // Field 5 of /proc/<pid>/stat is the process group; SigIgn and SigBlk are hex masks.
  const std::string script =
      "set -- $(cat /proc/$$/stat); test \"$5\" = $$ && echo leader || echo member; "
      "grep -E '^Sig(Ign|Blk)' /proc/self/status";
  // In these masks signal n is bit n - 1, so SIGPIPE, 13 on Linux, is 0x1000.
  const uint64_t pipeBit = uint64_t{1} << (SIGPIPE - 1);
  SubprocessOptions plain;
  SubprocessOptions grouped;
  grouped.own_process_group = true;
  SubprocessOptions defaults;
  defaults.default_signals = true;
  struct Case {
    const char* name;
    SubprocessOptions options;
    bool leader;
    bool pipeIgnored;
  };
  const Case cases[] = {
      {"inherits the caller's group and ignored signals", plain, false, true},
      {"leads its own group", grouped, true, true},
      {"default signal handling", defaults, false, false},
  };
  for (const auto& c : cases) {
    SubprocessEnd end = mustRun(Stop(), {"sh", "-c", script}, c.options);
    // The script prints its group role on the first line, before the two mask lines, so the text
    // up to the first line feed is the answer.
    EXPECT_EQ(end.output.substr(0, end.output.find('\n')), c.leader ? "leader" : "member")
        << c.name;
    const size_t ign = end.output.find("SigIgn:");
    const size_t blk = end.output.find("SigBlk:");
    ASSERT_NE(ign, std::string::npos) << c.name;
    ASSERT_NE(blk, std::string::npos) << c.name;
    // "SigIgn:" has 7 characters. stoull skips the tab after it and stops at the line feed, so the
    // rest of the output does no harm.
    const uint64_t ignored = std::stoull(end.output.substr(ign + 7), nullptr, 16);
    EXPECT_EQ((ignored & pipeBit) != 0, c.pipeIgnored) << c.name;
    // Never the caller's blocked set.
    EXPECT_EQ(std::stoull(end.output.substr(blk + 7), nullptr, 16), 0u) << c.name;
  }
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Subprocess, HowTheProgramEnded) {
  struct Case {
    std::string script;
    // Empty when a signal ended the program, as no exit code exists then.
    std::optional<int> exitCode;
    bool succeeded;
  };
  const Case cases[] = {
      {"exit 0", 0, true},
      {"exit 3", 3, false},
      {"kill -TERM $$", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SubprocessEnd end = mustRun(Stop(), {"sh", "-c", c.script});
    EXPECT_EQ(end.exitCode(), c.exitCode) << c.script;
    EXPECT_EQ(end.succeeded(), c.succeeded) << c.script;
    EXPECT_FALSE(end.stopped) << c.script;
  }
  // WTERMSIG has a meaning only if WIFSIGNALED holds, so the signal number is checked inside that
  // branch.
  if (auto end = mustRun(Stop(), {"sh", "-c", "kill -TERM $$"}); WIFSIGNALED(end.wait_status)) {
    EXPECT_EQ(WTERMSIG(end.wait_status), SIGTERM);
  } else {
    ADD_FAILURE() << "not ended by a signal";
  }

  // Called directly, because mustRun would count the error as a test failure. A program that
  // cannot be started is an error with the program's name in it, not a SubprocessEnd with an exit
  // code.
  auto missing = runSubprocess(Stop(), {"no-such-program-anywhere"}, {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "no-such-program-anywhere: No such file or directory");
}

// Whether `pid` has ended (a zombie not yet reaped by its new parent counts as ended).
bool ended(pid_t pid) {
  // Signal 0 delivers nothing and just tests whether the process can be signalled.
  if (::kill(pid, 0) != 0) return true;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  // The process may vanish between the kill above and this open, which also means it has ended.
  if (!f) return true;
  int ignored = 0;
  char state = '?';
  // The skipped %*s is the name in parentheses and does not count, so success is 2: "123 (sleep)
  // Z" gives 123 and Z. The name must contain no space, or the state would be read from the wrong
  // place.
  const int read = std::fscanf(f, "%d %*s %c", &ignored, &state);
  std::fclose(f);
  return read == 2 && state == 'Z';
}

// Polls every 10 ms. The state is tested before the time, so a process already gone gives true
// even with a limit of zero.
bool endsWithin(pid_t pid, milliseconds limit) {
  const auto until = steady_clock::now() + limit;
  while (!ended(pid)) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

TEST(Subprocess, AStopKillsTheProgramAndKeepsWhatItWrote) {
  struct Case {
    const char* name;
    bool ownGroup;
    bool raise;  // raised from another thread, else a deadline
  };
  const Case cases[] = {
      {"raised", false, true},
      {"deadline", false, false},
      {"raised, with its own group", true, true},
      {"deadline, with its own group", true, false},
  };
  char dirTemplate[] = "/tmp/subprocess-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string started = std::string(dirTemplate) + "/started";
  for (const auto& c : cases) {
    ::unlink(started.c_str());
    // In the raised cases the Stop passed on is a copy of this one and shares its state, so
    // root.raise() ends it. Otherwise it is a child with a deadline.
    Stop root;
    // A deadline long enough for a loaded machine to start the program.
    const Stop stop = c.raise ? root : root.withTimeout(milliseconds(2000));
    SubprocessOptions options;
    options.own_process_group = c.ownGroup;
    std::thread raiser;
    if (c.raise) {
      raiser = std::thread([&] {
        // The script prints the child's id before it creates this file, so waiting for the file
        // puts the raise after the output the test needs. After 1000 rounds of 10 ms, about 10 s,
        // it raises anyway, so a script that never got that far cannot hang the test.
        for (int i = 0; i < 1000 && ::access(started.c_str(), F_OK) != 0; ++i) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        root.raise();
      });
    }
    const auto began = steady_clock::now();
    // The program prints the id of a child it started, then waits for it.
    SubprocessEnd end = mustRun(
        stop, {"sh", "-c", "sleep 30 >/dev/null & echo $!; : >" + started + "; wait"}, options);
    // The thread refers to root and started, so it must finish before this round's root is
    // destroyed. In the deadline cases no thread was started.
    if (raiser.joinable()) raiser.join();
    EXPECT_TRUE(end.stopped) << c.name;
    EXPECT_FALSE(end.succeeded()) << c.name;
    // Half of the child's 30 s sleep, so waiting for the child would show. The child writes to
    // /dev/null and thus does not hold the captured output open when it survives the shell.
    EXPECT_LT(steady_clock::now() - began, milliseconds(15000)) << c.name;
    const pid_t child = static_cast<pid_t>(std::atoi(end.output.c_str()));
    // The id is passed to kill below, where 0 would mean the test's own process group and 1 is
    // init. atoi gives 0 for empty output, so this has to end the test first.
    ASSERT_GT(child, 1) << c.name << ": " << end.output;
    // Only a program in its own group takes what it started along.
    EXPECT_EQ(endsWithin(child, milliseconds(2000)), c.ownGroup) << c.name;
    ::kill(child, SIGKILL);
  }
  ::unlink(started.c_str());
  ::rmdir(dirTemplate);
}

TEST(Subprocess, AStopThatEndedBeforehandRunsNothingToTheEnd) {
  Stop stop;
  stop.raise();
  const auto began = steady_clock::now();
  // An already ended Stop is still no error: mustRun expects a result, with stopped set. The 5 s
  // limit is far below the 30 s the program would sleep.
  SubprocessEnd end = mustRun(stop, {"sleep", "30"});
  EXPECT_TRUE(end.stopped);
  EXPECT_LT(steady_clock::now() - began, milliseconds(5000));
}

}  // namespace
}  // namespace vantrel
