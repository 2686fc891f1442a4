// The command families. Each checks its positional arguments first (usage message), then its
// options, then acts; `args` are the words after the family's name.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

using Args = std::vector<std::string>;

// Runs the command named by the first positional argument.
Status execute(Client& c);

// dict, tags, schema, server, health.
Status dictionaries(Client& c, const Args& args);
Status tags(Client& c, const Args& args);
Status schema(Client& c, const Args& args);
Status server(Client& c, const Args& args);
Status health(Client& c, const Args& args);

// config schema|export|import.
Status configuration(Client& c, const Args& args);

// doc upload|download.
Status documents(Client& c, const Args& args);

// req list|get|create|update|status|export|history|diff|restore|link|links|trace.
Status requirements(Client& c, const Args& args);

// trace summary.
Status trace(Client& c, const Args& args);

// update check|status|upgrade, over the service's control socket.
Status update(Client& c, const Args& args);

}  // namespace vantrel::client
