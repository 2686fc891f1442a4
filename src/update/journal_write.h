// Writing the update journal (service only; the client never writes it).
#pragma once

#include <string>

#include "base/result.h"
#include "update/records.h"

namespace vantrel::update {

// Sets `op.UpdatedAt` to now and replaces "state.json" in `updatesDir` atomically with the
// record as compact JSON, mode 0600. A failed write leaves the previous journal in place.
Status writeJournal(const std::string& updatesDir, Operation& op);

}  // namespace vantrel::update
