/*
 * Chooses the release server origin, from the environment or compiled in, and returns it only
 * after isHttpsOrigin accepts it.
 */
#include "update/release_origin.h"

#include <boost/url/parse.hpp>

#include <cstdlib>

namespace vantrel::update {

namespace {

#ifndef VANTREL_RELEASE_ORIGIN
#error "VANTREL_RELEASE_ORIGIN names the built-in release server origin"
#endif
constexpr std::string_view kBuiltInOrigin = VANTREL_RELEASE_ORIGIN;

}  // namespace

bool isHttpsOrigin(std::string_view origin) {
  auto parsed = boost::urls::parse_absolute_uri(origin);
  if (!parsed) return false;
  const auto& u = *parsed;
  // A host with port 8443 passes; a trailing slash, a user name before the host or a colon without
  // a port number fails.
  return u.scheme() == "https" && u.has_authority() && !u.has_userinfo() &&
         !u.encoded_host().empty() && u.encoded_path().empty() && !u.has_query() &&
         !u.has_fragment() && (!u.has_port() || !u.port().empty()) && origin.back() != '/';
}

Result<std::string> releaseOrigin() {
  const char* fromEnv = std::getenv(std::string(kReleaseOriginVariable).c_str());
  // Only an unset variable selects the built-in origin; one set but empty goes to the check below
  // and is refused.
  if (!fromEnv) {
    if (!isHttpsOrigin(kBuiltInOrigin)) return Error::failure("invalid built-in release origin");
    return std::string(kBuiltInOrigin);
  }
  if (!isHttpsOrigin(fromEnv)) {
    return Error::failure(std::string("invalid ") + std::string(kReleaseOriginVariable) + " \"" +
                          fromEnv + "\": an https origin without a trailing slash is required");
  }
  return std::string(fromEnv);
}

}  // namespace vantrel::update
