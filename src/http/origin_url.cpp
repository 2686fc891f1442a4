// Character classes and productions follow RFC 3986 (sections 3.1 to 3.3), narrowed to what an
// origin may hold.
#include "http/origin_url.h"

#include <boost/url/ipv6_address.hpp>

namespace vantrel::http {

namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Whether `s` is made only of characters that `allowed` accepts and well-formed "%HH" escapes.
template <class Allowed>
bool isEncoded(std::string_view s, Allowed allowed) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
    } else if (!allowed(s[i])) {
      return false;
    }
  }
  return true;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool isScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s.front())) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A non-empty reg-name (IPv4 addresses are reg-names too) or "[" IPv6address "]".
bool isHost(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '[') {
    if (s.size() < 2 || s.back() != ']') return false;
    return boost::urls::parse_ipv6_address(s.substr(1, s.size() - 2)).has_value();
  }
  return isEncoded(s, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

bool isPort(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// path-abempty = *( "/" segment ), segment = *pchar
bool isPath(std::string_view s) {
  if (!s.empty() && s.front() != '/') return false;
  return isEncoded(s, [](char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
  });
}

}  // namespace

std::optional<OriginUrl> parseOriginUrl(std::string_view value) {
  OriginUrl url;
  const size_t schemeEnd = value.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  url.scheme = value.substr(0, schemeEnd);
  if (!isScheme(url.scheme)) return std::nullopt;

  // The authority runs to the first "/" (no query or fragment may follow, see isPath).
  std::string_view rest = value.substr(schemeEnd + 3);
  const size_t authorityEnd = rest.find('/');
  url.hostPort = rest.substr(0, authorityEnd);
  url.path =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  // The port is what follows the last ":" outside the brackets of an IPv6 address; a reg-name
  // holds no ":", so a second one leaves a host that fails isHost.
  url.host = url.hostPort;
  const size_t bracket = url.hostPort.rfind(']');
  const size_t colon = url.hostPort.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    url.host = url.hostPort.substr(0, colon);
    url.port = url.hostPort.substr(colon + 1);
    if (!isPort(url.port)) return std::nullopt;
  }
  if (!isHost(url.host) || !isPath(url.path)) return std::nullopt;
  return url;
}

}  // namespace vantrel::http
