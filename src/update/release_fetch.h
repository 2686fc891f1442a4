// One GET of the release client on libcurl: https only, the redirect rule, a byte limit, the
// caller's stop signal, and the body streamed to a sink.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "update/releases.h"
#include "update/stop.h"

namespace vantrel::update {

// Certificates that the client trusts: the system store, or the file and directory named by
// SSL_CERT_FILE and SSL_CERT_DIR when they are set. Verification is never switched off.
struct TlsTrust {
  std::string caFile;
  std::string caDir;
  static TlsTrust fromEnvironment();
};

inline constexpr std::string_view kTooLarge = "release response exceeds size limit";

// Fetches `url` into `sink`. Failures: "fetch release: ..." (transport, refused redirect, stop
// before the answer), "release server returned HTTP %d", "release response exceeds size limit"
// (a declared length over `limit` before anything is read, or more than `limit` bytes, of which
// the sink then holds limit + 1), "read release: ..." (reading the body or writing the sink).
Status fetchRelease(const TlsTrust& trust, const Stop& stop, const std::string& url, int64_t limit,
                    ByteSink& sink);

}  // namespace vantrel::update
