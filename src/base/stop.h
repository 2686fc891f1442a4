// Stop: the one cancellation type. Work that may be cut short takes a `const Stop&` and looks at
// it between steps. A Stop ends when its owner raises it, when its deadline passes, or when the
// Stop it was derived from ends; TerminationSignals raises one on SIGINT or SIGTERM. Copies share
// one state. Thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Why a Stop ended, as failures that report it read. These are the texts the update journal,
// the control answers and the release client's failures have always shown.
inline constexpr std::string_view kStopRaised = "context canceled";
inline constexpr std::string_view kStopDeadline = "context deadline exceeded";

class Stop {
 public:
  using Clock = std::chrono::steady_clock;

  // A Stop that ends only when raised.
  Stop();
  // A Stop that also ends when this one ends, or after `limit`.
  Stop withTimeout(std::chrono::milliseconds limit) const;

  // Ends this Stop and every Stop derived from it.
  void raise() const;
  bool stopped() const;
  // Why it ended: kStopRaised or kStopDeadline; empty while it runs.
  std::string reason() const;
  // The earliest deadline of this Stop and the ones it derives from.
  std::optional<Clock::time_point> deadline() const;
  // Waits until it is raised (a deadline does not end this wait).
  void wait() const;
  // Waits up to `timeout`; true when it has ended.
  bool waitFor(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  explicit Stop(std::shared_ptr<State> state);
  std::shared_ptr<State> s_;
};

}  // namespace vantrel
