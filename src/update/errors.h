// The two failures of the update subsystem that callers tell apart from the rest: work already
// in progress (conflictError) and a host where automatic upgrades cannot run (unsupportedError).
// A failure that carries more detail after them stays recognisable as the same failure.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vantrel::update {

inline constexpr std::string_view kConflictText = "update conflict";
inline constexpr std::string_view kUnsupportedText = "automatic update unsupported";

// "update conflict", or "update conflict: <detail>" when a detail is given.
Error conflictError(std::string_view detail = {});
// "automatic update unsupported", or "automatic update unsupported: <detail>".
Error unsupportedError(std::string_view detail = {});

bool isConflict(const Error& e);
bool isUnsupported(const Error& e);

}  // namespace vantrel::update
