// req list|get|create|update|status|export.
#include "client/commands.h"
#include "client/error.h"

namespace vantrel::client {

Status requirements(Client&, const Args&) {
  return Error::failure("req commands are not available in this build");
}

}  // namespace vantrel::client
