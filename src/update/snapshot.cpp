// The status view and the test of whether this process may upgrade itself.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "update/host.h"
#include "update/manager.h"

namespace vantrel::update {

namespace {

constexpr auto kManagedQueryLimit = std::chrono::seconds(3);
constexpr std::string_view kNeedsLinux = "automatic upgrades require Linux";
constexpr std::string_view kNotInstalled =
    "run the official user-installed service to enable automatic upgrades";

}  // namespace

// Works on a copy of view_ and returns no error: a failed step puts its text in UnsupportedReason,
// where a later failure replaces an earlier one. Check and Start call it with mu_ held.
View Manager::snapshotLocked() {
  View v = view_;
  if (auto st = reconcile(); !st) v.UnsupportedReason = st.error().text();
  auto op = read();
  if (!op) {
    v.UnsupportedReason = op.error().text();
    return v;
  }
  v.Operation = std::move(*op);
  if (auto st = managed(stop_.withTimeout(kManagedQueryLimit)); !st) {
    v.UnsupportedReason = st.error().text();
  }
  // A missing operation counts as finished, so only one recorded in a non-final phase blocks the
  // upgrade here.
  v.CanUpgrade = v.Available && v.CheckError.empty() && v.UnsupportedReason.empty() &&
                 (!v.Operation || isFinalPhase(v.Operation->Phase));
  return v;
}

Status Manager::managed(const Stop& stop) {
  if (osName_ != "linux") return Error::failure(std::string(kNeedsLinux));
  auto exe = executablePath();
  struct stat st {};
  // lstat does not follow links, so a symlink at programPath_ is refused even when it points at
  // the running program. Testing exe first keeps *exe valid.
  if (!exe || ::lstat(programPath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !samePath(*exe, programPath_)) {
    return Error::failure(std::string(kNotInstalled));
  }
  return service_->Managed(stop, ::getpid(), programPath_);
}

}  // namespace vantrel::update
