// Time spans written as decimal numbers with units: 500ms, 1.5s, 1m30s, 250us or 250µs, 2h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::client {

// Nanoseconds, or nothing when the text is not a span: an optional sign, then one or more
// numbers (digits with an optional fraction) each followed by one of ns, us, µs, μs, ms, s, m,
// h; "0" alone is zero. A span beyond the 64-bit nanosecond range is refused.
std::optional<int64_t> parseDuration(std::string_view text);

}  // namespace vantrel::client
