// Decimal integers as the command line and the service's options write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::client {

// An optional sign and one or more decimal digits within the 64-bit range; nothing else.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace vantrel::client
