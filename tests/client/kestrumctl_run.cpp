/*
 * Starts the kestrumctl program as a child process whose standard streams are files in a temporary
 * directory, then polls until it ends or sixty seconds pass. The exit status and the two output
 * files are read back into one result once the child has been reaped. The child gets the test's
 * own environment with chosen names replaced or removed.
 */
#include "client/kestrumctl_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {

namespace {

const std::vector<std::string> kCleared = {
    "KESTRUM_SERVER=", "KESTRUM_TIMEOUT=", "HTTP_PROXY=", "http_proxy=", "HTTPS_PROXY=",
    "https_proxy=",    "NO_PROXY=",        "no_proxy=",   "ALL_PROXY=",  "all_proxy="};

// Inherited entries whose name is in the wanted list are dropped first, so no wanted name reaches
// the child twice. With KESTRUM_TIMEOUT=5 in extra, the list holds "KESTRUM_TIMEOUT=" from
// kCleared and later the 5; only the later one is appended.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> wanted = kCleared;
  wanted.insert(wanted.end(), extra.begin(), extra.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& w : wanted) overridden = overridden || w.substr(0, w.find('=')) == name;
    if (!overridden) env.push_back(entry);
  }
  // The last setting of a name wins.
  for (size_t i = 0; i < wanted.size(); ++i) {
    const std::string name = wanted[i].substr(0, wanted[i].find('='));
    bool later = false;
    for (size_t j = i + 1; j < wanted.size(); ++j) {
      later = later || wanted[j].substr(0, wanted[j].find('=')) == name;
    }
    if (!later && wanted[i].back() != '=') env.push_back(wanted[i]);
  }
  return env;
}

}  // namespace

std::string kestrumctlPath() {
  return VANTREL_KESTRUMCTL_BIN;
}

std::vector<std::string> serverArgs(uint16_t port) {
  return {"--server", "http://127.0.0.1:" + std::to_string(port)};
}

RunResult kestrumctl(const ClientRun& run) {
  TempDir dir;
  const std::string inPath = dir.path() + "/in", outPath = dir.path() + "/out",
                    errPath = dir.path() + "/err";
  std::ofstream(inPath, std::ios::binary) << run.stdinText;
  // The child carries out these actions in the order they are added, so the directory change comes
  // before the three opens.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argv = {kestrumctlPath()};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> args;
  // These pointers refer into the strings of argv, so argv must not change until the spawn has
  // returned. The same goes for env below.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  auto env = environment(run.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  RunResult result;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    // WNOHANG keeps the wait from blocking, which lets the deadline be checked between polls.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "kestrumctl did not finish in time";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Death by a signal becomes a negative number, so a child killed at the deadline reports -9, and
  // what it wrote until then is still returned.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

RunResult kestrumctl(std::vector<std::string> args, std::vector<std::string> env) {
  return kestrumctl(ClientRun{std::move(args), std::move(env)});
}

}  // namespace testing_support
