// The browser application's files as the web handler serves them: each file with its media
// type, its compressed copies and a strong entity tag for every representation.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/embedded.h"

namespace vantrel::web {

// One way of sending a file: its bytes and their entity tag (quoted, a digest of the bytes, so
// every representation has its own).
struct Representation {
  std::string_view bytes;
  std::string etag;
};

struct Asset {
  std::string_view contentType;
  Representation identity;
  std::optional<Representation> gzip;
  std::optional<Representation> brotli;
};

// An immutable index over byte tables that outlive it (the tables compiled into the program).
// Thread-safe for reading.
class AssetTree {
 public:
  // Indexes `files` with their compressed copies: `gzip` and `brotli` hold them under the same
  // names. A copy that is empty or not smaller than its file is ignored (the build leaves a
  // copy empty when compressing did not pay).
  AssetTree(std::span<const EmbeddedFile> files, std::span<const EmbeddedFile> gzip,
            std::span<const EmbeddedFile> brotli);
  // The tree compiled into the program.
  static AssetTree embedded();

  // The file called `name` ('/'-separated, no leading slash); nullptr when there is none.
  const Asset* find(std::string_view name) const;
  // Whether `name` is a directory of the tree: a file lies below it.
  bool isDirectory(std::string_view name) const;

 private:
  std::vector<std::pair<std::string_view, Asset>> assets_;  // sorted by name
};

}  // namespace vantrel::web
