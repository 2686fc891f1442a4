// A save of this build against a reference build's, in alternating rounds: wall time per save,
// and the service's CPU time per save (the commit's fsync makes the wall time follow whatever
// else uses the disk; the CPU time is what the save itself costs).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "service_calls.h"

namespace bench {

struct SaveCost {
  double ms = 0;
  double cpuMs = 0;
};

// `n` calls of `each` on the service `pid`, per call.
template <class F>
SaveCost timedCalls(pid_t pid, int n, F each) {
  const double cpu = cpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) each();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return SaveCost{ms / n, (cpuSeconds(pid) - cpu) * 1000 / n};
}

// Runs each side once to warm it, then `rounds` rounds in alternating order; prints the medians.
template <class A, class B>
void printAlternatingSaves(int rounds, int saves, A ours, B reference) {
  ours();
  reference();
  std::vector<double> ms, refMs, ratios, cpuMs, refCpuMs, cpuRatios;
  for (int r = 0; r < rounds; ++r) {
    SaveCost x, y;
    if (r % 2 == 0) {
      x = ours();
      y = reference();
    } else {
      y = reference();
      x = ours();
    }
    ms.push_back(x.ms);
    refMs.push_back(y.ms);
    ratios.push_back(x.ms / y.ms);
    cpuMs.push_back(x.cpuMs);
    refCpuMs.push_back(y.cpuMs);
    cpuRatios.push_back(x.cpuMs / y.cpuMs);
  }
  std::printf("save, wall: %.3f ms this build, %.3f ms reference, ratio %.3f\n", median(ms),
              median(refMs), median(ratios));
  std::printf(
      "save, service CPU: %.3f ms this build, %.3f ms reference, ratio %.3f "
      "(medians of %d rounds of %d saves)\n",
      median(cpuMs), median(refCpuMs), median(cpuRatios), rounds, saves);
}

// Saves requirement `idA` on service `a` (process `pa`) against `idB` on `b`, each from version 1
// on, with the PUT body `body(version)` gives.
template <class Body>
void compareSaves(BenchClient& a, pid_t pa, int64_t idA, BenchClient& b, pid_t pb, int64_t idB,
                  int rounds, Body body) {
  constexpr int kSaves = 150;
  int64_t versionA = 1, versionB = 1;
  auto run = [&](BenchClient& c, pid_t pid, int64_t id, int64_t& version) {
    return timedCalls(pid, kSaves, [&] {
      call(c, "PUT", "/api/v1/requirements/" + std::to_string(id), body(version));
      ++version;
    });
  };
  printAlternatingSaves(
      rounds, kSaves, [&] { return run(a, pa, idA, versionA); },
      [&] { return run(b, pb, idB, versionB); });
}

}  // namespace bench
