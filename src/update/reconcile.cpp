// Making an unfinished journal final when nobody is working on it: after a restart, or when a
// preparation died with its process.
#include <chrono>

#include "update/errors.h"
#include "update/installer_result.h"
#include "update/manager.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

constexpr auto kInstallingQueryLimit = std::chrono::seconds(3);
constexpr std::string_view kInterrupted = "update interrupted before completion";

}  // namespace

Status Manager::reconcile() {
  auto lock = acquire(joinPath(root_, kUpdateLockName));
  if (!lock) {
    // Someone (this process or another) is preparing an operation: leave the journal alone.
    if (isConflict(lock.error())) return {};
    return std::move(lock).error();
  }
  TRY_ASSIGN(std::optional<Operation> op, read());
  if (!op || isFinalPhase(op->Phase)) return {};
  if (op->Phase == kPhaseInstalling) {
    TRY_ASSIGN(InstallerResult result, installerResult(root_, op->ID));
    if (!result.recorded) {
      TRY_ASSIGN(bool running,
                 service_->Installing(stop_.withTimeout(kInstallingQueryLimit), op->ID));
      if (running) return {};
      // The wrapper records the result before its unit ends, so it may have done both since
      // the first look: only a result still missing now means the installer died without one.
      TRY_ASSIGN(result, installerResult(root_, op->ID));
    }
    if (result.recorded && result.code == 0 && version_ == op->TargetVersion) {
      op->Phase = std::string(kPhaseSucceeded);
      op->Error.clear();
    } else {
      op->Phase = std::string(kPhaseFailed);
      op->Error = "installer did not complete successfully (result=" + std::to_string(result.code) +
                  ", recorded=" + (result.recorded ? "true" : "false") + "); see " +
                  joinPath(joinPath(root_, op->ID), kInstallerLogName) + " and backups in " +
                  installDir_;
    }
  } else {
    op->Phase = std::string(kPhaseFailed);
    op->Error = std::string(kInterrupted);
  }
  return write(*op);
}

}  // namespace vantrel::update
