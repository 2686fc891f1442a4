// The process's termination signals as a Stop: the first SIGINT or SIGTERM raises it. While
// armed, those signals do not end the process; after release() they do again.
#pragma once

#include <atomic>
#include <thread>

#include "base/stop.h"

namespace vantrel {

class TerminationSignals {
 public:
  // Blocks SIGINT and SIGTERM. Create it before starting other threads: they inherit the mask.
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Raised by the first SIGINT or SIGTERM; the owner may raise it too.
  const Stop& stop() const { return stop_; }
  // Restores the default handling of SIGINT and SIGTERM in every thread.
  void release();

 private:
  const Stop stop_;
  std::atomic<bool> released_ = false;
  std::atomic<bool> caught_ = false;  // the watcher took a signal: it needs no wake-up
  std::thread watcher_;
};

}  // namespace vantrel
