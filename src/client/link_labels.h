// The Chinese words the trace-link commands print for link roles, as the requirement's detail
// page names them: a role reads differently from its two ends.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::client {

// "派生自" for a derives link seen from its source, "被派生" from its target, and so on;
// relates reads "相关" from both ends. An unknown role is shown by its key.
std::string roleLabel(std::string_view role, bool outgoing);

}  // namespace vantrel::client
