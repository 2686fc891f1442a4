// The text form of an impact tree: one line per node, drawn with ├─ and └─, each with the role
// that links it to its parent, the suspect and repeat markers and how many nodes hang under it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::client {

// The tree for GET /requirements/{id}/trace, ending with the node count and, when the service
// cut it short, a line saying so.
Result<std::string> traceTree(std::string_view answer);

}  // namespace vantrel::client
