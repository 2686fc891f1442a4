/*
 * Reads the journal and, for an operation still marked as installing, applies the installer's
 * recorded exit code to the copy in memory. A failure to read either file is returned in place of
 * the operation.
 */
#include "update/local_operation.h"

#include "update/installer_result.h"
#include "update/journal.h"
#include "update/paths.h"

namespace vantrel::update {

Result<std::optional<Operation>> LocalOperation(const std::string& updatesDir) {
  TRY_ASSIGN(std::optional<Operation> op, readJournal(updatesDir));
  if (!op || op->Phase != kPhaseInstalling) return op;
  TRY_ASSIGN(InstallerResult result, installerResult(updatesDir, op->ID));
  // Without a result the operation stays shown as installing.
  if (!result.recorded) return op;
  if (result.code == 0) {
    op->Phase = std::string(kPhaseSucceeded);
    op->Error.clear();
  } else {
    op->Phase = std::string(kPhaseFailed);
    op->Error = "installer exited with code " + std::to_string(result.code) + "; see " +
                joinPath(joinPath(updatesDir, op->ID), kInstallerLogName);
  }
  return op;
}

}  // namespace vantrel::update
