// The client's read-only view of the journal, for when the service does not answer.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "update/records.h"

namespace vantrel::update {

// The journal in `updatesDir` (nullopt when there is none), with an "installing" operation whose
// installer has left its result shown as finished: code 0 "succeeded", any other code "failed"
// with "installer exited with code %d; see <installer.log>". Never writes, never asks systemd.
Result<std::optional<Operation>> LocalOperation(const std::string& updatesDir);

}  // namespace vantrel::update
