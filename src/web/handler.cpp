// One request: security headers → method → the path as a tree name → a file (cache rule, then
// the file server), a directory (redirect), a missing asset (404) or a client-side route (the
// start page).
#include "web/handler.h"

#include <memory>
#include <optional>
#include <string>

#include "http/file_server.h"
#include "http/mux.h"
#include "web/content_encoding.h"

namespace vantrel::web {

namespace {

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "frame-ancestors 'none'";
constexpr std::string_view kMethodNotAllowed = "Method not allowed";
constexpr std::string_view kPageNotFound = "404 page not found";

constexpr std::string_view kStartPage = "index.html";
constexpr std::string_view kAssetsPrefix = "assets/";
// Asset names carry a hash of their content, so a name never changes meaning.
constexpr std::string_view kCacheAsset = "public, max-age=31536000, immutable";
constexpr std::string_view kCacheRevalidate = "no-cache";

void plainText(http::ResponseWriter& w, int status, std::string_view message) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.writeHeader(status);
  (void)w.write(std::string(message) + "\n");
}

// Sends `asset` in the representation the request accepts, through the file server (ranges,
// conditions and HEAD apply to the bytes sent).
void sendAsset(http::ResponseWriter& w, const http::Request& r, const Asset& asset) {
  const EncodingsOffered offered{asset.gzip.has_value(), asset.brotli.has_value()};
  const ContentEncoding encoding = negotiateEncoding(r.headers, offered);
  const Representation& chosen = encoding == ContentEncoding::Gzip     ? *asset.gzip
                                 : encoding == ContentEncoding::Brotli ? *asset.brotli
                                                                       : asset.identity;
  http::Headers& h = w.header();
  h.set("Content-Type", asset.contentType);
  if (offered.gzip || offered.brotli) h.set("Vary", "Accept-Encoding");
  if (encoding != ContentEncoding::Identity) {
    h.set("Content-Encoding", contentCodingToken(encoding));
  }
  http::ServedFile file;
  file.bytes = chosen.bytes.data();
  file.size = static_cast<int64_t>(chosen.bytes.size());
  file.etag = chosen.etag;
  // The bytes are in memory: the only failure is a client gone mid-answer.
  (void)http::serveFile(w, r, file);
}

std::string withQuery(std::string location, const http::Request& r) {
  if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
  return location;
}

void serve(const AssetTree& tree, http::ResponseWriter& w, http::Request& r) {
  http::Headers& h = w.header();
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Content-Security-Policy", kContentSecurityPolicy);

  if (r.method != "GET" && r.method != "HEAD") {
    h.set("Allow", "GET, HEAD");
    return plainText(w, 405, kMethodNotAllowed);
  }

  // The tree name: the decoded path without its leading slash; the root names the start page.
  // A path that does not decode names no file and is taken as it stands.
  const std::string path = http::percentDecode(r.path, false).value_or(r.path);
  std::string_view name = path;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.empty()) name = kStartPage;

  if (const Asset* asset = tree.find(name)) {
    h.set("Cache-Control", name.starts_with(kAssetsPrefix) ? kCacheAsset : kCacheRevalidate);
    // A directory's start page is served under the directory's own path only.
    if (path.ends_with("/" + std::string(kStartPage))) {
      return http::redirect(w, r, withQuery("./", r), 301);
    }
    return sendAsset(w, r, *asset);
  }
  if (tree.isDirectory(name)) {
    h.set("Cache-Control", name.starts_with(kAssetsPrefix) ? kCacheAsset : kCacheRevalidate);
    const auto slash = name.rfind('/');
    const std::string_view base = slash == name.npos ? name : name.substr(slash + 1);
    return http::redirect(w, r, withQuery(std::string(base) + "/", r), 301);
  }
  // A missing asset is an error, never the start page: a stale page asking for an old bundle
  // must not get HTML in place of a script.
  if (name.starts_with(kAssetsPrefix)) return plainText(w, 404, kPageNotFound);

  // A client-side route: the start page, revalidated on every load.
  const Asset* start = tree.find(kStartPage);
  if (!start) return plainText(w, 404, kPageNotFound);
  h.set("Cache-Control", kCacheRevalidate);
  sendAsset(w, r, *start);
}

}  // namespace

http::Handler Handler(AssetTree tree) {
  auto shared = std::make_shared<const AssetTree>(std::move(tree));
  return [shared](http::ResponseWriter& w, http::Request& r) { serve(*shared, w, r); };
}

http::Handler Handler() {
  return Handler(AssetTree::embedded());
}

}  // namespace vantrel::web
