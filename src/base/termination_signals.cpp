#include "base/termination_signals.h"

#include <pthread.h>
#include <signal.h>

namespace vantrel {

namespace {

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] {
    sigset_t wanted = terminationSet();
    // SIGUSR2 only wakes this thread when the signals are released before either came.
    sigaddset(&wanted, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    int sig = 0;
    while (sigwait(&wanted, &sig) != 0) {
    }
    if (sig == SIGUSR2) return;
    caught_ = true;
    stop_.raise();
  });
}

TerminationSignals::~TerminationSignals() {
  release();
}

void TerminationSignals::release() {
  if (released_.exchange(true)) return;
  if (watcher_.joinable()) {
    if (!caught_) pthread_kill(watcher_.native_handle(), SIGUSR2);
    watcher_.join();
  }
  // Threads started while armed still block the signals; the one that unblocks them takes any
  // further signal, whose default action ends the process.
  sigset_t set = terminationSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace vantrel
