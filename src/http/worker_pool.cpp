#include "http/worker_pool.h"

#include <chrono>
#include <thread>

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
  ++threads_;
  lock.unlock();
  std::thread([this] { work(); }).detach();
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
  ended_.notify_all();
}

void WorkerPool::stop() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [&] { return threads_ == 0; });
}

}  // namespace vantrel::http
