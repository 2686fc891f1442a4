#include "base/stop.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace vantrel {

struct Stop::State {
  std::mutex mu;  // guards raised, deadline and children
  std::condition_variable cv;
  bool raised = false;
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;
  // Kept alive by its derived Stops, so that raising an older one still reaches them when the
  // Stop in between is gone. Set once, before the state is shared.
  std::shared_ptr<State> parent;

  void raise() {
    std::vector<std::weak_ptr<State>> derived;
    {
      std::lock_guard lock(mu);
      if (raised) return;
      raised = true;
      derived.swap(children);
    }
    cv.notify_all();
    for (auto& weak : derived) {
      if (auto child = weak.lock()) child->raise();
    }
  }
};

Stop::Stop() : s_(std::make_shared<State>()) {}

Stop::Stop(std::shared_ptr<State> state) : s_(std::move(state)) {}

Stop Stop::withTimeout(std::chrono::milliseconds limit) const {
  auto child = std::make_shared<State>();
  child->parent = s_;
  Clock::time_point own = Clock::now() + limit;
  auto inherited = deadline();
  child->deadline = inherited && *inherited < own ? *inherited : own;
  bool parentRaised;
  {
    std::lock_guard lock(s_->mu);
    parentRaised = s_->raised;
    if (!parentRaised) {
      // Forget children that are gone, so a long-lived Stop does not collect them.
      std::erase_if(s_->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      s_->children.push_back(child);
    }
  }
  if (parentRaised) child->raise();
  return Stop(child);
}

void Stop::raise() const {
  s_->raise();
}

bool Stop::stopped() const {
  std::lock_guard lock(s_->mu);
  return s_->raised || (s_->deadline && Clock::now() >= *s_->deadline);
}

std::string Stop::reason() const {
  std::lock_guard lock(s_->mu);
  if (s_->raised) return std::string(kStopRaised);
  if (s_->deadline && Clock::now() >= *s_->deadline) return std::string(kStopDeadline);
  return {};
}

std::optional<Stop::Clock::time_point> Stop::deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

void Stop::wait() const {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->raised; });
}

bool Stop::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(s_->mu);
  Clock::time_point until = Clock::now() + timeout;
  if (s_->deadline && *s_->deadline < until) until = *s_->deadline;
  s_->cv.wait_until(lock, until, [&] { return s_->raised; });
  return s_->raised || (s_->deadline && Clock::now() >= *s_->deadline);
}

}  // namespace vantrel
