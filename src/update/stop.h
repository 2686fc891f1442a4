// The stop signal handed to update work: raised by its owner, by its deadline, or by the
// signal it was derived from. Copies share one signal. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::update {

class Stop {
 public:
  using Clock = std::chrono::steady_clock;

  // A signal that stops only when raised.
  Stop();
  // A signal that also stops when this one stops, or after `limit`.
  Stop withTimeout(std::chrono::milliseconds limit) const;

  // Stops this signal and every signal derived from it.
  void raise() const;
  bool stopped() const;
  // Why it stopped: "context canceled" or "context deadline exceeded"; empty while running.
  std::string reason() const;
  // The earliest deadline of this signal and the ones it derives from.
  std::optional<Clock::time_point> deadline() const;
  // Waits up to `timeout`; true when the signal stopped.
  bool waitFor(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  explicit Stop(std::shared_ptr<State> state);
  std::shared_ptr<State> s_;
};

}  // namespace vantrel::update
