// Start-up time and idle memory of the service: spawns varnholt on a fresh data directory,
// polls /api/v1/health every millisecond, reports the time to the first 200, then the resident
// memory after a short idle period. Repeats a few times and prints the median.
//   startup_bench [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "bench_support.h"

// Each run gives a newly spawned process its own port and data directory, times it until
// bench::healthy accepts it, reads its memory, then stops and reaps it before the next run begins.
// The two result vectors are sorted independently at the end, so the printed medians may come from
// different runs.
extern char** environ;
using bench::freePort;
using Clock = std::chrono::steady_clock;

// strtol skips the padding after the label and stops at the unit, so "VmRSS:   12345 kB" gives
// 12345. The result is -1 if the status file cannot be read or has no such line.
static long rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<double> startMs;
  std::vector<long> rss;
  for (int i = 0; i < runs; ++i) {
    auto dir = std::filesystem::temp_directory_path() /
               ("vantrel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    uint16_t port = freePort();
    std::string listen = "127.0.0.1:" + std::to_string(port);
    std::string data = dir.string();
    // The array points into `listen` and `data`, so both must stay alive and unchanged until the
    // spawn; the null pointer ends the list.
    std::vector<char*> args = {const_cast<char*>(VANTREL_VARNHOLT_BIN),
                               const_cast<char*>("-listen"),
                               listen.data(),
                               const_cast<char*>("-data-dir"),
                               data.data(),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    pid_t pid;
    // Taken before the spawn, so process creation and program loading count as start-up time.
    auto start = Clock::now();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
    while (!bench::healthy(port)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rss.push_back(rssKiB(pid));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Removed only after waitpid, when the process can no longer write there.
    std::filesystem::remove_all(dir);
  }
  // Sorted, index size/2 is the median: the third of 5 values, or the upper middle one of 4.
  std::sort(startMs.begin(), startMs.end());
  std::sort(rss.begin(), rss.end());
  std::printf(
      "start to first healthy answer: median %.1f ms (min %.1f, max %.1f) over %d runs; target < "
      "200 ms\n",
      startMs[startMs.size() / 2], startMs.front(), startMs.back(), runs);
  std::printf(
      "resident memory when idle:     median %.1f MiB (min %.1f, max %.1f); target < 20 MiB\n",
      rss[rss.size() / 2] / 1024.0, rss.front() / 1024.0, rss.back() / 1024.0);
  return 0;
}
