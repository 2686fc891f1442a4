// The redirect rule of the release client: at most four redirects in a chain, each to https on
// the host (and port) of the chain's first request.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::update {

inline constexpr std::string_view kUntrustedRedirect = "untrusted release redirect";

// Whether a response with `status` asks to be followed (with its Location).
bool isRedirectStatus(long status);

// The absolute URL that `location` names from `current`; fails when it is not a URL.
Result<std::string> resolveLocation(std::string_view current, std::string_view location);

// May the chain that began at `firstUrl`, after `requestsSoFar` requests, go on to `nextUrl`?
// Fails with "untrusted release redirect" when not.
Status checkRedirect(int requestsSoFar, std::string_view firstUrl, std::string_view nextUrl);

}  // namespace vantrel::update
