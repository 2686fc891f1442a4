// The trace-link commands: a requirement's links (add, remove, confirm, list), its impact tree,
// and the coverage over all requirements. Each checks its positional arguments first, then its
// options, then asks the service.
#pragma once

#include "base/result.h"
#include "client/commands.h"

namespace vantrel::client {

// req link add ID|CODE --role ROLE --to ID|CODE; req link rm|review ID|CODE LINK_ID.
Status linkCommand(Client& c, const Args& args);

// req links ID|CODE: a table, or the answer with --json.
Status linksList(Client& c, const Args& args);

// req trace ID|CODE [--up] [--depth N]: the impact tree, or the answer with --json.
Status requirementTrace(Client& c, const Args& args);

}  // namespace vantrel::client
