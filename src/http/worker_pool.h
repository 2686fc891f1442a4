// Threads that run request handlers. A task never waits for a busy worker: when none is idle
// a new thread starts, so a slow upload or a long export cannot hold up other requests.
// Threads idle for a while end, down to a small reserve.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::http {

class WorkerPool {
 public:
  explicit WorkerPool(size_t reserve = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);
  // Waits for queued and running tasks to finish, then ends every thread.
  void stop();

 private:
  void work();
  // Joins the threads that have left work() on their own. REQUIRES: mu_ held.
  void reapEnded();

  // Guards: tasks_, threads_, idle_, stopping_, running_, endedIds_.
  std::mutex mu_;
  std::condition_variable wake_;   // a task was queued, or stop() began
  std::condition_variable ended_;  // a thread left work()
  std::deque<std::function<void()>> tasks_;
  size_t reserve_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
  // Every thread started, until joined; threads that left work() on their own wait in
  // `endedIds_` to be joined by the next post() or by stop().
  std::map<std::thread::id, std::thread> running_;
  std::vector<std::thread::id> endedIds_;
};

}  // namespace vantrel::http
