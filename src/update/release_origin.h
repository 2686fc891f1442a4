// The release server origin: built in, or for tests the environment variable
// VARNHOLT_RELEASE_ORIGIN. Either way it must be an https origin without a trailing slash.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

inline constexpr std::string_view kReleaseOriginVariable = "VARNHOLT_RELEASE_ORIGIN";

// "https://" and a host with an optional port; nothing before or after.
bool isHttpsOrigin(std::string_view origin);

// The origin to use; a malformed VARNHOLT_RELEASE_ORIGIN is refused with a failure naming it.
Result<std::string> releaseOrigin();

}  // namespace vantrel::update
