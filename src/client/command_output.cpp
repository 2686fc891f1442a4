/*
 * Runs a helper program and gathers its standard output through a pipe, under one deadline that
 * covers both reading and exit. The first loop reads until the pipe ends, the second waits for the
 * exit status, and both look at the stop signal in short turns. The way out on a stop or a passed
 * deadline goes through killAndReap, so that no child is left behind.
 */
#include "client/command_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs.h"

extern char** environ;

namespace vantrel::client {

namespace {

constexpr size_t kMaxOutput = 1 << 20;
// How often the stop signal is looked at while waiting for output.
constexpr int kPollSliceMs = 50;

// The negative pid addresses the whole process group, which works because the child is spawned as
// the leader of its own. The wait is repeated when a signal handler interrupts it.
void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::string> commandOutput(const StopSignal& stop, const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on descriptor 1
  // does not inherit the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fs::errnoError("pipe", argv[0]);
  fs::Fd readEnd(fds[0]);
  fs::Fd writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts with the default signal mask, not the stop signal's blocked set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Its own process group, so that killing it also ends whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end, or the pipe would never report the end of output.
  writeEnd.reset();
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return Error::failure(argv[0] + ": " + std::strerror(rc));

  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[8192];
  for (;;) {
    if (stop.fired()) {
      killAndReap(pid);
      return Error::failure(std::string(kInterrupted));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      killAndReap(pid);
      return Error::failure(argv[0] + ": time limit exceeded");
    }
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready =
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), kPollSliceMs)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output
    // Output past the cap is still read and dropped, since a full pipe would block the child. With
    // 1,048,000 bytes held, a read of 8192 adds only 576.
    if (out.size() < kMaxOutput)
      out.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - out.size()));
  }
  // The output ended; the program may still be finishing, within the same limit.
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error::failure(argv[0] + ": exit status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
      }
      return out;
    }
    if (r < 0 && errno != EINTR) return fs::errnoError("wait", argv[0]);
    if (stop.fired() || std::chrono::steady_clock::now() >= deadline) {
      killAndReap(pid);
      return Error::failure(stop.fired() ? std::string(kInterrupted)
                                         : argv[0] + ": time limit exceeded");
    }
    // Paces the WNOHANG polling. Either result leads to another turn, which tries to reap once
    // more before it checks for a stop or the deadline.
    if (stop.waitFor(std::chrono::milliseconds(5))) continue;
  }
}

}  // namespace vantrel::client
