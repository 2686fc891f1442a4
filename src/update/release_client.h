// The release repository client: finds the newest stable release for a platform and downloads
// its package, reading the release repository through the release server's REST API and
// raw-file paths over https (libcurl), every read of one check pinned to one commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stop.h"
#include "update/records.h"

namespace vantrel::update {

// ---- the release source of the manager ----

// Where downloaded bytes go, piece by piece.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(std::string_view bytes) = 0;
};

// Implemented by RepositoryClient below; the tests give the manager their own.
class Releases {
 public:
  virtual ~Releases() = default;
  // The newest stable release with a package for `os`/`arch`.
  virtual Result<Release> Latest(const Stop& stop, std::string_view os, std::string_view arch) = 0;
  // Writes the package of `release` into `sink`; the caller checks its digest.
  virtual Status Download(const Stop& stop, const Release& release, ByteSink& sink) = 0;
};

// ---- where the repository is ----

inline constexpr std::string_view kReleaseOriginVariable = "VARNHOLT_RELEASE_ORIGIN";

// "https://" and a host with an optional port; nothing before or after.
bool isHttpsOrigin(std::string_view origin);

// The release server origin: built in, or for tests the environment variable
// VARNHOLT_RELEASE_ORIGIN. Either way it must be an https origin without a trailing slash; a
// malformed VARNHOLT_RELEASE_ORIGIN is refused with a failure naming it.
Result<std::string> releaseOrigin();

// Certificates that the client trusts: the system store, or the file and directory named by
// SSL_CERT_FILE and SSL_CERT_DIR when they are set. Verification is never switched off.
struct TlsTrust {
  std::string caFile;
  std::string caDir;
  static TlsTrust fromEnvironment();
};

// ---- names and paths in the repository ----

// "kestrum-<version>-linux-<arch>.run". Fails with "invalid stable version" or
// "unsupported platform <os>/<arch>" (only linux on amd64 and arm64 are published).
Result<std::string> packageName(std::string_view version, std::string_view os,
                                std::string_view arch);

// URL path-segment escaping: letters, digits and -._~$&+,:;=@ pass unchanged.
std::string pathEscape(std::string_view segment);

// The raw-file path of `file` in the release directory of `version` at `commit`.
std::string rawPath(std::string_view commit, std::string_view version, std::string_view file);

// ---- the redirect rule: at most four redirects in a chain, each to https on the host (and
// port) of the chain's first request ----

inline constexpr std::string_view kUntrustedRedirect = "untrusted release redirect";

// The absolute URL that `location` names from `current`; fails when it is not a URL.
Result<std::string> resolveLocation(std::string_view current, std::string_view location);

// May the chain that began at `firstUrl`, after `requestsSoFar` requests, go on to `nextUrl`?
// Fails with "untrusted release redirect" when not.
Status checkRedirect(int requestsSoFar, std::string_view firstUrl, std::string_view nextUrl);

// ---- the client ----

inline constexpr int64_t kMaxMetadataBytes = 2097152;
inline constexpr int64_t kMaxChecksumListBytes = 65536;
inline constexpr int64_t kMaxPackageBytes = 268435456;
inline constexpr std::string_view kTooLarge = "release response exceeds size limit";

// Safe for concurrent use (it keeps no state besides its settings).
class RepositoryClient : public Releases {
 public:
  // `origin`: "https://host[:port]", no trailing slash.
  RepositoryClient(std::string origin, TlsTrust trust);

  // The highest stable release at the branch head that has a package for `os`/`arch`, with
  // the package's checksum from the release's SHA256SUMS.
  Result<Release> Latest(const Stop& stop, std::string_view os, std::string_view arch) override;
  // The package of a pinned release, streamed into `sink` (at most 256 MiB); no digest check.
  Status Download(const Stop& stop, const Release& release, ByteSink& sink) override;

  // One GET of the origin followed by `path`: https only, the redirect rule, at most `limit`
  // bytes into `sink`, bound to `stop`. Failures: "fetch release: ..." (transport, refused
  // redirect, stop before the answer), "release server returned HTTP %d", "release response
  // exceeds size limit" (a declared length over `limit` before anything is read, or more than
  // `limit` bytes, of which the sink then holds limit + 1), "read release: ..." (reading the
  // body or writing the sink).
  Status get(const Stop& stop, std::string_view path, int64_t limit, ByteSink& sink) const;

 private:
  template <class T>
  Status json(const Stop& stop, std::string_view path, T& target) const;

  std::string origin_;
  TlsTrust trust_;
};

}  // namespace vantrel::update
