#include "http/worker_pool.h"

#include <chrono>

namespace vantrel::http {

WorkerPool::WorkerPool(size_t reserve) : reserve_(reserve) {}

WorkerPool::~WorkerPool() {
  stop();
}

void WorkerPool::post(std::function<void()> task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size()) {
    wake_.notify_one();
    return;
  }
  reapEnded();
  ++threads_;
  // The new thread waits for `mu_` before it looks at the queue, so it is registered first.
  std::thread thread([this] { work(); });
  const auto id = thread.get_id();
  running_.emplace(id, std::move(thread));
}

// Threads listed in `endedIds_` have left work() and release nothing more of ours, so joining
// them here waits at most for their exit.
void WorkerPool::reapEnded() {
  for (const auto id : endedIds_) {
    auto it = running_.find(id);
    if (it == running_.end()) continue;
    it->second.join();
    running_.erase(it);
  }
  endedIds_.clear();
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what the task captured before waiting again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool timedOut = !wake_.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return !tasks_.empty() || stopping_; });
    --idle_;
    if (timedOut && threads_ > reserve_) break;
  }
  --threads_;
  endedIds_.push_back(std::this_thread::get_id());
  ended_.notify_all();
}

void WorkerPool::stop() {
  std::map<std::thread::id, std::thread> running;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
    endedIds_.clear();
    running.swap(running_);
  }
  // Joined, not left detached: a thread still on its way out while the process exits would
  // race the libraries' exit-time clean-up (OpenSSL frees its per-thread state in both).
  for (auto& [id, thread] : running) thread.join();
}

}  // namespace vantrel::http
