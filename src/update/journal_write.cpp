/*
 * Stamps the record and hands its JSON to atomicFile; the caller's `op` keeps the new time even
 * when the write fails.
 */
#include "update/journal_write.h"

#include "update/atomic_file.h"
#include "update/paths.h"

namespace vantrel::update {

Status writeJournal(const std::string& updatesDir, Operation& op) {
  op.UpdatedAt = Instant::now();
  return atomicFile(joinPath(updatesDir, kJournalName), json::toJson(op), 0600);
}

}  // namespace vantrel::update
