// A time limit of one phase of a connection. The server's sweeper closes connections whose
// deadline has passed; setting and clearing costs no system call.
#pragma once

#include <atomic>
#include <chrono>

namespace vantrel::http {

using SteadyClock = std::chrono::steady_clock;

// Set and cleared by whichever thread does the connection's I/O; read by the sweeper.
class Deadline {
 public:
  void set(SteadyClock::time_point at) {
    at_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
  }
  void clear() { at_.store(0, std::memory_order_relaxed); }
  bool passed(SteadyClock::time_point now) const {
    auto at = at_.load(std::memory_order_relaxed);
    return at != 0 && now.time_since_epoch().count() >= at;
  }

 private:
  std::atomic<SteadyClock::rep> at_{0};
};

}  // namespace vantrel::http
