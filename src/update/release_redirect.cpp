/*
 * Recognises redirect answers, resolves their Location and decides whether the chain may go on. It
 * keeps no state: the caller passes the request count and the first URL at each hop.
 */
#include "update/release_redirect.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/text.h"

namespace vantrel::update {

namespace {

// Includes the first request: after the fifth, the check refuses, which leaves four redirects.
constexpr int kMaxRequestsPerChain = 5;

}  // namespace

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::string> resolveLocation(std::string_view current, std::string_view location) {
  auto base = boost::urls::parse_uri(current);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) return Error::failure("invalid redirect location");
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return Error::failure("invalid redirect location");
  return std::string(out.buffer());
}

Status checkRedirect(int requestsSoFar, std::string_view firstUrl, std::string_view nextUrl) {
  auto first = boost::urls::parse_uri(firstUrl);
  auto next = boost::urls::parse_uri(nextUrl);
  // Host and port are compared as written, so an explicit :443 does not match a first URL without
  // a port.
  if (requestsSoFar >= kMaxRequestsPerChain || !first || !next ||
      text::asciiLower(next->scheme()) != "https" ||
      next->encoded_host_and_port() != first->encoded_host_and_port()) {
    return Error::failure(std::string(kUntrustedRedirect));
  }
  return {};
}

}  // namespace vantrel::update
