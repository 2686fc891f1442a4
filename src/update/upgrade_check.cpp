// Checking the release repository for a newer stable release.
#include <chrono>

#include "update/errors.h"
#include "update/manager.h"
#include "update/paths.h"
#include "update/stable_version.h"

namespace vantrel::update {

namespace {

constexpr auto kCheckLimit = std::chrono::seconds(15);

}  // namespace

// Takes mu_ first, then the file lock, the same order as Start, and holds both across the query. A
// failed query still yields a snapshot, so the caller gets the failure and the view together.
Manager::CheckOutcome Manager::Check(const Stop& stop) {
  std::lock_guard guard(mu_);
  if (auto st = reconcile(); !st) return {view_, std::move(st).error()};
  auto lock = acquire(joinPath(root_, kUpdateLockName));
  if (!lock) return {View{}, std::move(lock).error()};
  auto op = read();
  if (!op) return {View{}, std::move(op).error()};
  if (*op && !isFinalPhase((*op)->Phase)) {
    return {View{}, conflictError("upgrade already in progress")};
  }
  CheckOutcome outcome;
  if (auto st = check(stop); !st) outcome.failure = std::move(st).error();
  outcome.view = snapshotLocked();
  return outcome;
}

// Records the result in view_, which Start reads later. On failure the previous Latest stays, so
// CheckError and Available must be read with it.
Status Manager::check(const Stop& stop) {
  const Stop limited = stop.withTimeout(kCheckLimit);
  auto latest = releases_->Latest(limited, osName_, arch_);
  view_.CheckedAt = Instant::now();
  Result<int> order =
      latest ? CompareStable(latest->Version, version_) : Result<int>(Error(latest.error()));
  if (!order) {
    view_.CheckError = order.error().text();
    view_.Available = false;
    return std::move(order).error();
  }
  view_.Latest = *latest;
  // With 1.10.0 published and 1.9.0 running, "10" has more digits than "9", so order is 1; an
  // equal or older release gives false.
  view_.Available = *order > 0;
  view_.CheckError.clear();
  return {};
}

}  // namespace vantrel::update
