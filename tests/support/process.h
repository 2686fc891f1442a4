// Starting the real programs for black-box tests: temporary directories, free ports, a
// running service that is stopped (and its exit code collected) by the test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A loopback TCP port that was free a moment ago.
uint16_t freePort();

struct RunResult {
  int exitCode = -1;  // -signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program to completion with extra environment entries ("NAME=value"; "NAME=" with an
// empty value removes NAME).
RunResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     int timeoutMs = 30000);

std::string readFile(const std::string& path);

class Service {
 public:
  struct Options {
    std::vector<std::string> args;  // extra options
    std::vector<std::string> env;
    std::string dataDir;  // default: a fresh temporary directory
    std::string program;  // default: the varnholt of this build
    bool waitHealthy = true;
  };
  // Starts varnholt on a free loopback port; fails the test and returns nullptr when it does not
  // become healthy within 10 s.
  static std::unique_ptr<Service> start(Options options);
  static std::unique_ptr<Service> start() { return start(Options{}); }
  ~Service();

  uint16_t port() const { return port_; }
  const std::string& dataDir() const { return dataDir_; }
  pid_t pid() const { return pid_; }
  // Everything the service wrote to standard error so far.
  std::string log() const;
  // Sends `sig` and waits up to `timeoutMs` for the exit; returns the exit code (-1 on timeout,
  // after which the process is killed).
  int stop(int sig = 15, int timeoutMs = 20000);
  // Waits for the process to exit by itself.
  int wait(int timeoutMs);
  bool running();

 private:
  Service() = default;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string dataDir_;
  std::unique_ptr<TempDir> ownDir_;
  std::unique_ptr<TempDir> logDir_;
  int exitCode_ = -1;
  bool exited_ = false;
};

}  // namespace testing_support
