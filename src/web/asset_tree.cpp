/*
 * Builds a sorted in-memory index of the embedded files and answers lookups by binary search. The
 * constructor pairs each file with its media type, its tagged bytes and any compressed copies
 * worth sending. Names and contents remain views into the byte tables; only the entity tags are
 * allocated.
 */
#include "web/asset_tree.h"

#include <algorithm>

#include "base/digest.h"
#include "web/media_type.h"

// The build's tables (src/web/CMakeLists.txt): the application's tree and its gzip and brotli
// copies under the same names.
std::span<const vantrel::EmbeddedFile> embeddedWeb();
std::span<const vantrel::EmbeddedFile> embeddedWebGzip();
std::span<const vantrel::EmbeddedFile> embeddedWebBrotli();

namespace vantrel::web {

namespace {

// 128 bits of the SHA-256 of the bytes: distinct for every representation of every build.
constexpr size_t kTagHexDigits = 32;

Representation representation(std::string_view bytes) {
  // The double quotes belong to the tag, so the result is 34 characters long: 32 hex digits and
  // two quotes.
  return {bytes, "\"" + crypto::sha256Hex(bytes).substr(0, kTagHexDigits) + "\""};
}

std::optional<Representation> compressedCopy(std::span<const EmbeddedFile> copies,
                                             const EmbeddedFile& file) {
  const EmbeddedFile* copy = findEmbedded(copies, file.name);
  // A 400-byte copy of a 1000-byte file is kept; one of 1000 bytes or more is dropped, since it
  // saves nothing.
  if (!copy || copy->data.empty() || copy->data.size() >= file.data.size()) return std::nullopt;
  return representation(copy->data);
}

}  // namespace

AssetTree::AssetTree(std::span<const EmbeddedFile> files, std::span<const EmbeddedFile> gzip,
                     std::span<const EmbeddedFile> brotli) {
  assets_.reserve(files.size());
  for (const EmbeddedFile& file : files) {
    Asset asset;
    asset.contentType = mediaTypeFor(file.name);
    asset.identity = representation(file.data);
    asset.gzip = compressedCopy(gzip, file);
    asset.brotli = compressedCopy(brotli, file);
    assets_.emplace_back(file.name, std::move(asset));
  }
  // Both find and isDirectory use lower_bound, which gives wrong answers on unsorted names.
  std::ranges::sort(assets_, {}, &std::pair<std::string_view, Asset>::first);
}

AssetTree AssetTree::embedded() {
  return AssetTree(embeddedWeb(), embeddedWebGzip(), embeddedWebBrotli());
}

const Asset* AssetTree::find(std::string_view name) const {
  auto it = std::ranges::lower_bound(assets_, name, {}, &std::pair<std::string_view, Asset>::first);
  if (it == assets_.end() || it->first != name) return nullptr;
  return &it->second;
}

bool AssetTree::isDirectory(std::string_view name) const {
  if (name.empty() || name.ends_with('/')) return false;
  const std::string below = std::string(name) + "/";
  // Names sharing a prefix sit together after sorting, so the first one not below "assets/"
  // decides. The added slash keeps a file such as "assets-old.js" from making "assets" a
  // directory.
  auto it = std::ranges::lower_bound(assets_, std::string_view(below), {},
                                     &std::pair<std::string_view, Asset>::first);
  return it != assets_.end() && it->first.starts_with(below);
}

}  // namespace vantrel::web
