// The identity patterns shared by the service and the client. Each test is the whole text:
//   operation ID    ^[a-f0-9]{32}$
//   stable version
//   ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$
//   commit          ^[a-f0-9]{40,64}$
//   SHA-256         ^[a-f0-9]{64}$
#pragma once

#include <string_view>

namespace vantrel::update {

bool isOperationID(std::string_view s);
// Three numbers without leading zeros and optional build identifiers; never a pre-release.
bool isStableVersion(std::string_view s);
bool isCommitID(std::string_view s);
bool isSHA256(std::string_view s);

}  // namespace vantrel::update
