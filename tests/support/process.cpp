/*
 * Starts child programs with posix_spawn, collects their output in files and reaps them by polling
 * waitpid. runProgram covers programs that end by themselves, while Service keeps one running,
 * waits until its health endpoint answers and stops it by signal. A child can be reaped only once,
 * so Service records that in exited_ and exitCode_, and its methods look there before they touch
 * the pid.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/http_client.h"

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, hence the writable buffer.
  char* p = ::mkdtemp(tmpl.data());
  path_ = p ? p : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code remove_all reports failures without throwing, which matters inside a
  // destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the child's environment from this process's own, with entries in extra taking precedence.
// Given "A=1" and "B=", an inherited A is replaced and an inherited B is removed.
static std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra) overridden = overridden || x.substr(0, x.find('=')) == name;
    if (!overridden) env.push_back(entry);
  }
  for (const auto& x : extra) {
    if (x.back() != '=') env.push_back(x);
  }
  return env;
}

static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input sees the end at once instead of waiting on the test's own stdin.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose the close-on-exec flag, so 1 and 2 stay open in the child while
  // the original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto merged = mergedEnv(env);
  std::vector<char*> envp;
  // These pointers refer into merged, which has to stay alive and unchanged until posix_spawn
  // returns.
  for (auto& e : merged) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Exit codes stay as they are and death by a signal becomes negative: SIGKILL gives -9.
static int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// Waits for `pid` up to `timeoutMs`; returns the decoded status or nullopt.
static std::optional<int> waitFor(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs. Once it returns the pid, the child is reaped
    // and must not be waited for again.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return decodeStatus(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

RunResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     int timeoutMs) {
  TempDir dir;
  std::string outPath = dir.path() + "/out", errPath = dir.path() + "/err";
  // Files rather than pipes, so a child with much output never blocks on a full pipe that nobody
  // drains.
  int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  RunResult result;
  pid_t pid = spawn(argv, env, outFd, errFd);
  ::close(outFd);
  ::close(errFd);
  if (pid < 0) return result;
  auto code = waitFor(pid, timeoutMs);
  if (!code) {
    ::kill(pid, SIGKILL);
    // Reaps the killed child, so the exit code is normally -9 besides the recorded test failure.
    code = waitFor(pid, 5000);
    ADD_FAILURE() << argv[0] << " did not finish in time";
  }
  result.exitCode = code.value_or(-1);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

std::unique_ptr<Service> Service::start(Options options) {
  std::unique_ptr<Service> s(new Service());
  s->logDir_ = std::make_unique<TempDir>();
  if (options.dataDir.empty()) {
    s->ownDir_ = std::make_unique<TempDir>();
    // Only the parent exists at this point; the service is started with a data directory that is
    // not there yet.
    options.dataDir = s->ownDir_->path() + "/data";
  }
  s->dataDir_ = options.dataDir;
  s->port_ = freePort();
  std::vector<std::string> argv = {options.program.empty() ? VANTREL_VARNHOLT_BIN : options.program,
                                   "-listen", "127.0.0.1:" + std::to_string(s->port_), "-data-dir",
                                   s->dataDir_};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::string errPath = s->logDir_->path() + "/stderr";
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int outFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  s->pid_ = spawn(argv, options.env, outFd, errFd);
  ::close(errFd);
  ::close(outFd);
  if (s->pid_ < 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return nullptr;
  }
  // Without the health wait the caller gets a process that may not be listening yet.
  if (!options.waitHealthy) return s;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked on each round, so a service that dies during startup is reported at once with its
    // log, not after 10 seconds.
    if (!s->running()) {
      ADD_FAILURE() << "service exited with " << s->exitCode_ << ":\n" << s->log();
      return nullptr;
    }
    HttpConnection conn(s->port_);
    if (conn.connected()) {
      auto resp = conn.request("GET", "/api/v1/health");
      if (resp && resp->status == 200) return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "service did not become healthy:\n" << s->log();
  // Dropping s here runs the destructor, which kills the process that is still running.
  return nullptr;
}

Service::~Service() {
  // The pid check matters after a failed spawn, when pid_ is -1: kill would take that as every
  // process it may signal.
  if (!exited_ && pid_ > 0) stop(SIGKILL, 5000);
}

std::string Service::log() const {
  return readFile(logDir_->path() + "/stderr");
}

// Also reaps: the call that notices the exit stores the code for wait and stop.
bool Service::running() {
  if (exited_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    exitCode_ = decodeStatus(status);
    return false;
  }
  return true;
}

int Service::wait(int timeoutMs) {
  if (exited_) return exitCode_;
  auto code = waitFor(pid_, timeoutMs);
  // On a timeout exited_ stays false, so the process can still be waited for or stopped.
  if (!code) return -1;
  exited_ = true;
  exitCode_ = *code;
  return exitCode_;
}

int Service::stop(int sig, int timeoutMs) {
  if (exited_) return exitCode_;
  ::kill(pid_, sig);
  int code = wait(timeoutMs);
  // Tests exited_ and not the code, since -1 can also mean death by signal 1.
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    wait(5000);
    // Reports the missed timeout, although exitCode_ now normally holds -9.
    return -1;
  }
  return code;
}

}  // namespace testing_support
