// update check|status|upgrade: the control socket of the local service. The commands arrive
// with the update module; until then the family answers that it is missing.
#include "client/commands.h"
#include "client/error.h"

namespace vantrel::client {

Status update(Client&, const Args&) {
  return Error::failure("update commands are not available in this build");
}

}  // namespace vantrel::client
