// Reading the update journal, "state.json" in the updates directory: the record of the current
// or last upgrade. The service writes it (writeJournal in private_files.h); the client only
// reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/records.h"

namespace vantrel::update {

inline constexpr int64_t kMaxJournalBytes = 65536;

// The journal in `updatesDir`: nullopt when there is none; "invalid update journal" when it is
// not a regular file or is too large; "read update journal: ..." when it does not decode;
// "invalid update journal identity" when its ID or target version is malformed.
Result<std::optional<Operation>> readJournal(const std::string& updatesDir);

// Decodes journal bytes (unknown members ignored, missing ones left empty) and checks the
// identity, with the failures of readJournal.
Result<Operation> decodeJournal(std::string_view bytes);

}  // namespace vantrel::update
