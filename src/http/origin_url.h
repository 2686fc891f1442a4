// Strict parse of an Origin header value: scheme "://" host [":" port] [path], nothing else.
// The host is a registered name (which covers IPv4) or a bracketed IPv6 address, the port one
// or more digits. Userinfo, a query, a fragment, "null", blanks, control and non-ASCII bytes
// are refused, so the authority of an accepted value is exactly a host and an optional port.
#pragma once

#include <optional>
#include <string_view>

namespace vantrel::http {

// The parts of an accepted value, as views into it.
struct OriginUrl {
  std::string_view scheme;
  std::string_view host;      // as written; an IPv6 address keeps its brackets
  std::string_view port;      // digits; empty when the value names none
  std::string_view path;      // "" or beginning with "/"
  std::string_view hostPort;  // host and optional ":" port exactly as written
};

// nullopt unless `value` is a well-formed origin URL in the sense above.
std::optional<OriginUrl> parseOriginUrl(std::string_view value);

}  // namespace vantrel::http
