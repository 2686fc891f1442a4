// Serving an open file over HTTP with byte ranges and conditional requests (RFC 9110): used by
// document downloads and previews and by the static asset handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::http {

// A file to serve: an open regular file, or bytes held in memory (files compiled into the
// program). The caller owns the descriptor or the bytes and keeps them until serveFile returns.
struct ServedFile {
  int fd = -1;                  // read with pread when `bytes` is null
  const char* bytes = nullptr;  // the content in memory, `size` bytes
  int64_t size = 0;
  // The validators: the modification time (none for files compiled in) and a strong entity
  // tag with its quotes ("\"…\""), empty for none.
  std::optional<std::chrono::system_clock::time_point> modified;
  std::string etag;
};

// Answers `r` from `file`: 200 with the whole file, 206 for one range or multipart/byteranges
// for several, 304 or 412 by If-Match, If-None-Match (entity tags), If-Modified-Since and
// If-Unmodified-Since (modification time), If-Range on either validator, and 416 with a
// plain-text body when no requested range overlaps the file. Sets Last-Modified and ETag when
// known, Accept-Ranges and Content-Length; HEAD gets the headers only. Ranges count bytes of
// the file as given, so a compressed copy is cut as compressed bytes. A file on disk is read
// with pread in fixed-size chunks, never whole. REQUIRES: Content-Type (and Content-Encoding,
// Vary, if any) already set, the type is never guessed; nothing written yet. A failure after
// the header was sent cannot be answered.
Status serveFile(ResponseWriter& w, const Request& r, const ServedFile& file);

// Whether an If-Match / If-None-Match list (RFC 9110 section 13.1) names `etag`: "*" names any
// tag; `weak` compares without the W/ marker (If-None-Match), otherwise a weak tag never
// matches (If-Match). An empty `etag` (the file has none) matches only "*". A malformed list
// matches nothing from the point where it breaks.
bool etagListMatches(std::string_view list, std::string_view etag, bool weak);

// One satisfiable byte range: `length` bytes from `start`.
struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;
};

// How a Range header applies to a file of `size` bytes.
struct RangeRequest {
  enum class Kind { Whole, Ranges, Unsatisfiable } kind = Kind::Whole;
  std::vector<ByteRange> ranges;
};
// Parses a Range header value. A malformed header or another unit means Whole (the header is
// ignored); ranges that start past the end are dropped; none left means Unsatisfiable.
RangeRequest parseRange(std::string_view header, int64_t size);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string formatHttpDate(std::chrono::system_clock::time_point t);
// Any of the three HTTP date forms; nullopt when it is none of them.
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view s);

}  // namespace vantrel::http
