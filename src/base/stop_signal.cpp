#include "base/stop_signal.h"

#include <pthread.h>
#include <signal.h>

namespace vantrel {

static sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

StopSignal::StopSignal() {
  sigset_t set = stopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] {
    sigset_t wanted = stopSet();
    // SIGUSR2 only wakes this thread when the signal is released unfired.
    sigaddset(&wanted, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    int sig = 0;
    while (sigwait(&wanted, &sig) != 0) {
    }
    if (sig != SIGUSR2) fire();
  });
}

StopSignal::~StopSignal() {
  release();
}

void StopSignal::fire() {
  std::lock_guard lock(mu_);
  fired_ = true;
  cv_.notify_all();
}

bool StopSignal::fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void StopSignal::wait() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_; });
}

bool StopSignal::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return fired_; });
}

void StopSignal::release() {
  {
    std::lock_guard lock(mu_);
    if (released_) return;
    released_ = true;
  }
  if (watcher_.joinable()) {
    if (!fired()) pthread_kill(watcher_.native_handle(), SIGUSR2);
    watcher_.join();
  }
  // Threads started while armed still block the signals; the one that unblocks them takes any
  // further signal, whose default action ends the process.
  sigset_t set = stopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace vantrel
