// The stop signal: fires on the first SIGINT or SIGTERM. While armed, those signals do not end
// the process; after release() they do again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrel {

class StopSignal {
 public:
  // Blocks SIGINT and SIGTERM. Create it before starting other threads: they inherit the mask.
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void fire();
  bool fired() const;
  void wait() const;
  // Waits up to `timeout`; true when the signal fired.
  bool waitFor(std::chrono::milliseconds timeout) const;
  // Restores the default handling of SIGINT and SIGTERM in every thread.
  void release();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
  bool released_ = false;
  std::thread watcher_;
};

}  // namespace vantrel
