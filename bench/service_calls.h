// What the benches that drive a running service share: a call that must succeed, a service
// started for the length of a scope, and the median of repeated GETs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace bench {

inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The answer's body; any status but 2xx ends the program.
inline std::string call(BenchClient& c, const std::string& method, const std::string& path,
                        const std::string& body = "") {
  std::string out;
  int status = c.call(method, path, body, out);
  if (status < 200 || status > 299) {
    std::fprintf(stderr, "%s %s: %d %s\n", method.c_str(), path.c_str(), status,
                 out.substr(0, 300).c_str());
    std::exit(1);
  }
  return out;
}

// One service: its data directory, port and process.
struct Running {
  std::string data;
  uint16_t port = 0;
  pid_t pid = -1;
  Running(std::string dir, const std::string& program) : data(std::move(dir)), port(freePort()) {
    pid = startService(data, port, program, 120);
    if (pid < 0) std::exit(1);
  }
  ~Running() { stopService(pid); }
};

// Median milliseconds of `n` sequential GETs of `path`.
inline double medianGet(BenchClient& c, const std::string& path, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto start = std::chrono::steady_clock::now();
    call(c, "GET", path);
    ms.push_back(msSince(start));
  }
  return median(ms);
}

}  // namespace bench
