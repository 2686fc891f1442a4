// Accepting an upgrade and preparing it in the background: download, checksum, installer
// wrapper, then the installer's launch in its own systemd unit.

#include <chrono>
#include <condition_variable>

#include "update/errors.h"
#include "update/host.h"
#include "update/installer_wrapper.h"
#include "update/manager.h"
#include "update/package_file.h"
#include "update/paths.h"
#include "update/platform.h"
#include "update/private_files.h"

namespace vantrel::update {

namespace {

constexpr auto kAckLimit = std::chrono::seconds(10);
constexpr auto kPrepareLimit = std::chrono::minutes(10);
constexpr auto kLaunchLimit = std::chrono::seconds(10);
constexpr std::string_view kPackageName = "package.run";

}  // namespace

// The one-shot signal from the request handler that the accepting reply was delivered.
struct Manager::Ack {
  std::mutex mu;
  std::condition_variable cv;
  // Stays true once set, so a raise that comes before the wait is not lost.
  bool done = false;

  void raise() {
    {
      // Setting done under the mutex stops the change from falling between the waiter's test of
      // done and its sleep, where the notification would be missed.
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
  }
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return done; });
  }
};

// Accepts only the version an earlier check stored in view_, queries again to confirm it, records
// the operation and leaves the slow work to a detached thread. Every refusal comes before that
// thread exists.
Result<std::pair<Acknowledge, Operation>> Manager::Start(const Stop& stop,
                                                         const std::string& target) {
  std::lock_guard guard(mu_);
  TRY(reconcile());
  // Later moved into the thread, so the file lock outlives this call while mu_ is released on
  // return.
  TRY_ASSIGN(FileLock lock, acquire(joinPath(root_, kUpdateLockName)));
  TRY_ASSIGN(std::optional<Operation> current, read());
  if (current && !isFinalPhase(current->Phase)) {
    return conflictError("upgrade already in progress");
  }
  if (!view_.Latest || target != view_.Latest->Version || !view_.CheckError.empty() ||
      !view_.Available) {
    return conflictError("check the latest stable release first");
  }
  // A copy, because check overwrites view_.Latest; comparing the two afterwards shows whether the
  // release changed between the user's choice and now.
  const Release pin = *view_.Latest;
  TRY(check(stop));
  if (!view_.Available || !view_.Latest || !(*view_.Latest == pin)) {
    return conflictError("release changed; check again");
  }
  View v = snapshotLocked();
  if (!v.UnsupportedReason.empty()) return unsupportedError(v.UnsupportedReason);
  TRY_ASSIGN(std::string id, operationID());

  Operation op;
  op.ID = id;
  op.TargetVersion = target;
  op.PreviousVersion = version_;
  op.Phase = std::string(kPhaseDownloading);
  op.StartedAt = Instant::now();
  op.UpdatedAt = op.StartedAt;
  op.Release = pin;
  TRY(privateDir(joinPath(root_, id)));
  // This copy goes to write and then to the thread, while op stays behind for the reply.
  Operation written = op;
  TRY(write(written));
  logEvent("service update accepted version=" + target +
           " phase=" + std::string(kPhaseDownloading));

  auto ack = std::make_shared<Ack>();
  // Registered before the thread starts, leaving no moment in which the task runs uncounted.
  beginTask();
  std::thread([this, ack, written, held = std::move(lock)]() mutable {
    prepareTask(std::move(ack), std::move(written), std::move(held));
  }).detach();
  // Shares ownership of the Ack, so calling it after the task gave up waiting is still valid.
  Acknowledge acknowledge = [ack] { ack->raise(); };
  return std::pair<Acknowledge, Operation>(std::move(acknowledge), std::move(op));
}

// Nothing is downloaded until the reply is acknowledged; after ten seconds without that, the
// operation is recorded as failed.
void Manager::prepareTask(std::shared_ptr<Ack> ack, Operation op, FileLock lock) {
  if (!ack->waitFor(kAckLimit)) {
    op.Phase = std::string(kPhaseFailed);
    op.Error = "upgrade response was not acknowledged";
    (void)write(op);
  } else {
    prepare(op);
  }
  // Released after the last write of the record, so the next holder of the lock reads the final
  // state of this task.
  lock.close();
  endTask();  // the last touch of the manager: Close may destroy it right after
}

// Turns any error from prepareFiles into a failed record. On success the record is left in the
// installing phase, as no outcome of the installer is written here.
void Manager::prepare(Operation& op) {
  const Stop limited = stop_.withTimeout(kPrepareLimit);
  auto st = prepareFiles(limited, op);
  if (st) return;
  op.Phase = std::string(kPhaseFailed);
  op.Error = st.error().text();
  // No caller is left to receive this error, so it is only logged.
  if (auto saved = write(op); !saved) {
    logger_->print("update result save failed: " + saved.error().text());
  }
  logEvent("service update failed version=" + op.TargetVersion + " error=" + op.Error);
}

// Writes each new phase before starting its work, and the first failing step ends the sequence, so
// the record names the step that was reached.
Status Manager::prepareFiles(const Stop& stop, Operation& op) {
  const std::string dir = joinPath(root_, op.ID);
  const std::string package = joinPath(dir, kPackageName);
  TRY(downloadPackage(stop, *releases_, op.Release, package));
  op.Phase = std::string(kPhaseVerifying);
  TRY(write(op));
  TRY_ASSIGN(std::string digest, fileSHA256(package));
  // Must stay ahead of the wrapper and the launch: a package with a different digest is never
  // started.
  if (digest != op.Release.SHA256) return Error::failure("package checksum mismatch");
  TRY_ASSIGN(std::string listen, service_->Listen(stop));
  if (listen.empty()) listen = fallbackListen_;
  // Mode 0700 lets the owner execute the wrapper and gives nobody else access.
  TRY(atomicFile(joinPath(dir, kWrapperName), installerWrapper(), 0700));
  op.Phase = std::string(kPhaseInstalling);
  TRY(write(op));
  logEvent("launching installer version=" + op.TargetVersion + " listen=" + listen);
  // An upgrade under way is not cancelled by the service shutting down.
  return service_->Launch(Stop().withTimeout(kLaunchLimit), package, op.ID, listen);
}

}  // namespace vantrel::update
