/*
 * Maps a file name to a media type by cutting out the last extension, lowering its case and
 * scanning a fixed table. The returned views point at string literals, so they stay valid after
 * the call.
 */
#include "web/media_type.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace vantrel::web {

namespace {

// What a built web application holds: pages, scripts, styles, data, images and fonts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

}  // namespace

std::string_view mediaTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  // Directories are cut off first so that their dots do not count: "v1.2/LICENSE" becomes
  // "LICENSE", which has no extension.
  const std::string_view base = slash == path.npos ? path : path.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == base.npos) return "application/octet-stream";
  // Starts at the last dot and keeps it, as the table's keys do: "app.min.JS" gives ".js". Keys
  // must be lower case, or they would never match.
  const std::string extension = text::asciiLower(base.substr(dot));
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace vantrel::web
