// The revision commands of the req family: a requirement's history, one revision, the
// difference of two, and bringing one back. Each checks its positional arguments first, then
// its options, then asks the service.
#pragma once

#include <string>

#include "base/result.h"
#include "client/commands.h"

namespace vantrel::client {

// req get ID|CODE --revision N: the requirement as it was at version N.
Status revisionGet(Client& c, const std::string& requirement);

// req history ID|CODE [--page N] [--page-size N]: a table, or the answer with --json.
Status revisionHistory(Client& c, const Args& args);

// req diff ID|CODE A [B]: from version A to B (the current version when left out).
Status revisionDiff(Client& c, const Args& args);

// req restore ID|CODE N --expected-version V: saves version N's content as a new version.
Status revisionRestore(Client& c, const Args& args);

}  // namespace vantrel::client
