#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/fs.h"

extern char** environ;

namespace vantrel {

namespace {

// How often the Stop is looked at while the program runs.
constexpr auto kPollSlice = std::chrono::milliseconds(50);
// How often a program that closed its output is looked at until it exits.
constexpr auto kExitSlice = std::chrono::milliseconds(5);

// The wait for output: one slice, or less when the Stop's deadline comes sooner.
int pollMs(const Stop& stop) {
  auto wait = kPollSlice;
  if (auto deadline = stop.deadline()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Stop::Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), kPollSlice);
  }
  return static_cast<int>(wait.count());
}

void keep(std::string& output, const char* data, size_t n, size_t limit) {
  if (output.size() < limit) output.append(data, std::min(n, limit - output.size()));
}

// Takes what is already in the pipe without waiting for more.
void drain(int fd, std::string& output, size_t limit) {
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    keep(output, buf, static_cast<size_t>(n), limit);
  }
}

// Spawns the program with its output on `writeEnd`; gives its process id or the spawn's errno.
int spawn(const std::vector<std::string>& argv, int writeEnd, const SubprocessOptions& options,
          pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
  if (options.capture_stderr) {
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (options.close_other_descriptors) posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The caller blocks SIGINT and SIGTERM for its Stop; the program must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (options.default_signals) {
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (options.own_process_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = ::posix_spawnp(pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

std::optional<int> SubprocessEnd::exitCode() const {
  if (!WIFEXITED(wait_status)) return std::nullopt;
  return WEXITSTATUS(wait_status);
}

Result<SubprocessEnd> runSubprocess(const Stop& stop, const std::vector<std::string>& argv,
                                    const SubprocessOptions& options) {
  assert(!argv.empty());
  const std::string& program = argv[0];
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fs::errnoError("pipe", program);
  fs::Fd readEnd(fds[0]);
  fs::Fd writeEnd(fds[1]);
  pid_t pid = -1;
  const int spawned = spawn(argv, writeEnd.get(), options, &pid);
  // Only the program holds the write end now, so its end (and its children's) ends the output.
  writeEnd.reset();
  if (spawned != 0) return Error::failure(program + ": " + std::strerror(spawned));

  SubprocessEnd end;
  const pid_t killTarget = options.own_process_group ? -pid : pid;
  auto kill = [&] {
    ::kill(killTarget, SIGKILL);
    end.stopped = true;
    drain(readEnd.get(), end.output, options.max_output);
  };
  char buf[8192];
  while (!end.stopped) {
    if (stop.stopped()) {
      kill();
      break;
    }
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, pollMs(stop));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every holder of the write end is gone
    keep(end.output, buf, static_cast<size_t>(n), options.max_output);
  }
  // The output ended; the program may still be finishing, under the same Stop. A killed one is
  // reaped at once.
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, end.stopped ? 0 : WNOHANG);
    if (r == pid) {
      end.wait_status = status;
      return end;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fs::errnoError("wait", program);
    if (stop.stopped()) {
      kill();
      continue;
    }
    stop.waitFor(kExitSlice);
  }
}

}  // namespace vantrel
