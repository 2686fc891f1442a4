// The release repository client: reads the release repository through the release server's
// REST API and raw-file paths, every read of one check pinned to one commit. Implements
// `Releases`; safe for concurrent use (it keeps no state besides its settings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/release_fetch.h"
#include "update/releases.h"

namespace vantrel::update {

inline constexpr int64_t kMaxMetadataBytes = 2097152;
inline constexpr int64_t kMaxChecksumListBytes = 65536;
inline constexpr int64_t kMaxPackageBytes = 268435456;

class RepositoryClient : public Releases {
 public:
  // `origin`: "https://host[:port]", no trailing slash.
  RepositoryClient(std::string origin, TlsTrust trust);

  // The highest stable release at the branch head that has a package for `os`/`arch`, with
  // the package's checksum from the release's SHA256SUMS.
  Result<Release> Latest(const Stop& stop, std::string_view os, std::string_view arch) override;
  // The package of a pinned release, streamed into `sink` (at most 256 MiB); no digest check.
  Status Download(const Stop& stop, const Release& release, ByteSink& sink) override;

  // GET of the origin followed by `path`, at most `limit` bytes into `sink`.
  Status get(const Stop& stop, std::string_view path, int64_t limit, ByteSink& sink) const;

 private:
  template <class T>
  Status json(const Stop& stop, std::string_view path, T& target) const;

  std::string Origin;
  TlsTrust trust_;
};

}  // namespace vantrel::update
