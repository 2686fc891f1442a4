// The baseline commands: named, frozen sets of requirements at their versions of the moment,
// made from the list's filter, listed, read page by page, compared with another baseline or
// with today, exported as a workbook, renamed and removed. Each checks its positional arguments
// first, then its options, then asks the service.
#pragma once

#include "base/result.h"
#include "client/commands.h"

namespace vantrel::client {

// baseline create|list|show|compare|export|rename|rm.
Status baseline(Client& c, const Args& args);

}  // namespace vantrel::client
