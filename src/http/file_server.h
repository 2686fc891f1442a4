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

// An open regular file to serve. The caller owns the descriptor and keeps it open until
// serveFile returns.
struct ServedFile {
  int fd = -1;
  int64_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// Answers `r` from `file`: 200 with the whole file, 206 for one range or multipart/byteranges
// for several, 304 or 412 by If-None-Match, If-Match, If-Modified-Since and
// If-Unmodified-Since on the modification time, If-Range on the same time, and 416 with a
// plain-text body when no requested range overlaps the file. Sets Last-Modified,
// Accept-Ranges and Content-Length; HEAD gets the headers only. The body is read with pread
// in fixed-size chunks, never whole. REQUIRES: Content-Type is already set (it is never
// guessed); nothing written yet. A failure after the header was sent cannot be answered.
Status serveFile(ResponseWriter& w, const Request& r, const ServedFile& file);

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
