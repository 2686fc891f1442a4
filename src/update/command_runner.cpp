#include "update/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs.h"
#include "base/text.h"

extern char** environ;

namespace vantrel::update {

namespace {

constexpr int kPollMs = 50;

Error commandFailure(const std::string& program, const std::string& output,
                     const std::string& own) {
  std::string_view trimmed = text::trimSpace(output);
  return Error::failure(program + ": " + (trimmed.empty() ? own : std::string(trimmed)));
}

std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

Result<std::string> runCommand(const Stop& stop, const std::string& program,
                               const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fs::errnoError("pipe", program);
  fs::Fd readEnd(fds[0]), writeEnd(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  // Nothing else of the service goes along (its listening sockets, the database): an installer
  // holding the service's port would keep the next version from binding it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The service blocks SIGINT and SIGTERM for its stop signal; the child must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    return commandFailure(program, "", "exec: \"" + program + "\": " + std::strerror(spawned));
  }
  writeEnd.reset();

  std::string output;
  bool killed = false;
  char buf[4096];
  for (;;) {
    if (!killed && stop.stopped()) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p{readEnd.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every holder of the write end is gone
    output.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) return commandFailure(program, output, "signal: killed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return commandFailure(program, output, exitText(status));
  }
  return output;
}

}  // namespace vantrel::update
