// The release source of the manager: finds the newest stable release for a platform and
// downloads its package (release_client.h implements it on the release repository).
#pragma once

#include <string_view>

#include "base/result.h"
#include "update/records.h"
#include "update/stop.h"

namespace vantrel::update {

// Where downloaded bytes go, piece by piece.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status write(std::string_view bytes) = 0;
};

class Releases {
 public:
  virtual ~Releases() = default;
  // The newest stable release with a package for `os`/`arch`.
  virtual Result<Release> Latest(const Stop& stop, std::string_view os, std::string_view arch) = 0;
  // Writes the package of `release` into `sink`; the caller checks its digest.
  virtual Status Download(const Stop& stop, const Release& release, ByteSink& sink) = 0;
};

}  // namespace vantrel::update
