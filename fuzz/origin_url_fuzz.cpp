// Fuzzes the Origin parse. Beyond "no crash", an accepted value must be exactly its parts put
// back together, its host and port must be what a reparse of that serialisation finds, and its
// authority must be a host and an optional all-digit port with nothing else in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/origin_url.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "origin_url_fuzz: %s\n", what);
    abort();
  }
}

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = vantrel::http::parseOriginUrl(input);
  if (!url) return 0;

  // Views into the input, in order, with the separators between them.
  std::string hostPort(url->host);
  if (!url->port.empty()) hostPort += ":" + std::string(url->port);
  check(url->hostPort == hostPort, "hostPort is not host and port");
  const std::string serialised =
      std::string(url->scheme) + "://" + hostPort + std::string(url->path);
  check(serialised == input, "accepted value does not re-serialise to itself");

  const auto again = vantrel::http::parseOriginUrl(serialised);
  check(again.has_value(), "serialisation does not parse");
  check(again->host == url->host && again->port == url->port, "reparse moves host or port");

  check(!url->host.empty(), "empty host accepted");
  check(allDigits(url->port), "port with a non-digit");
  check(url->path.empty() || url->path.front() == '/', "path not starting with /");
  for (char c : input) {
    check(c > ' ' && c < 0x7f, "blank, control or non-ASCII byte accepted");
    check(c != '?' && c != '#' && c != '"' && c != '<' && c != '>' && c != '\\',
          "character outside the URL grammar accepted");
  }
  const bool ipv6 = url->host.front() == '[';
  check(url->host.find('@') == std::string_view::npos, "userinfo accepted");
  check(ipv6 || url->host.find(':') == std::string_view::npos, "colon in a registered name");
  check(!ipv6 || url->host.back() == ']', "unclosed IPv6 literal");
  check(url->host.find('[', 1) == std::string_view::npos &&
            url->host.find(']') == (ipv6 ? url->host.size() - 1 : std::string_view::npos),
        "stray bracket in the host");
  return 0;
}
