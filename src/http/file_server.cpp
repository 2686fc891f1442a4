// Range and conditional handling for files served from an open descriptor or from memory. The
// road: check the preconditions on the entity tag and the modification time → decide the ranges
// (If-Range, Range) → write the headers → stream the bytes in fixed-size chunks.
#include "http/file_server.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/crypto.h"
#include "base/text.h"

namespace vantrel::http {

namespace {

// Bytes read from the file per system call; the writer streams what it is given.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kBoundaryBytes = 12;
constexpr std::string_view kUnsatisfiableBody = "requested range not satisfiable\n";

using Clock = std::chrono::system_clock;

// HTTP dates carry whole seconds, so comparisons drop the fraction of the file's time.
int64_t unixSeconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A non-negative decimal integer of digits only; nullopt on anything else or overflow.
std::optional<int64_t> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The value of every field called `name`, joined as one comma-separated list (RFC 9110
// section 5.3).
std::string joinedField(const Headers& h, std::string_view name) {
  std::string out;
  for (const auto& [field, value] : h.fields()) {
    if (!sameFieldName(field, name)) continue;
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

enum class Precondition { Proceed, NotModified, Failed };

// RFC 9110 section 13.2.2: If-Match, else If-Unmodified-Since; then If-None-Match, else
// If-Modified-Since. Date conditions apply only to a file with a modification time.
Precondition checkPreconditions(const Request& r, const ServedFile& file) {
  const Headers& h = r.headers;
  const bool safe = r.method == "GET" || r.method == "HEAD";
  if (h.has("If-Match")) {
    if (!etagListMatches(joinedField(h, "If-Match"), file.etag, false)) {
      return Precondition::Failed;
    }
  } else if (h.has("If-Unmodified-Since") && file.modified) {
    if (auto t = parseHttpDate(h.get("If-Unmodified-Since"));
        t && unixSeconds(*file.modified) > unixSeconds(*t)) {
      return Precondition::Failed;
    }
  }
  if (h.has("If-None-Match")) {
    if (etagListMatches(joinedField(h, "If-None-Match"), file.etag, true)) {
      return safe ? Precondition::NotModified : Precondition::Failed;
    }
    return Precondition::Proceed;  // If-Modified-Since is ignored beside If-None-Match
  }
  if (safe && h.has("If-Modified-Since") && file.modified) {
    if (auto t = parseHttpDate(h.get("If-Modified-Since"));
        t && unixSeconds(*file.modified) <= unixSeconds(*t)) {
      return Precondition::NotModified;
    }
  }
  return Precondition::Proceed;
}

// If-Range: the range applies only when the validator given is the file's own, an entity tag
// compared strongly or a date exactly equal to the modification time.
bool rangeStillApplies(const Request& r, const ServedFile& file) {
  if (!r.headers.has("If-Range")) return true;
  const std::string_view value = trim(r.headers.get("If-Range"));
  if (value.starts_with('"') || value.starts_with("W/")) {
    return !file.etag.empty() && value == file.etag;
  }
  auto t = parseHttpDate(value);
  return t && file.modified && unixSeconds(*t) == unixSeconds(*file.modified);
}

// Writes [start, start+length) of the file: from memory in chunks, or read from the
// descriptor chunk by chunk into `buffer`.
Status copyRange(ResponseWriter& w, const ServedFile& file, int64_t start, int64_t length,
                 char* buffer) {
  if (file.bytes) {
    while (length > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(length, kChunk));
      TRY(w.write(std::string_view(file.bytes + start, n)));
      start += static_cast<int64_t>(n);
      length -= static_cast<int64_t>(n);
    }
    return {};
  }
  const int fd = file.fd;
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length, kChunk));
    const ssize_t n = ::pread(fd, buffer, want, start);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::failure(std::string("read served file: ") + std::strerror(errno));
    }
    if (n == 0) return Error::failure("read served file: the file became shorter");
    TRY(w.write(std::string_view(buffer, static_cast<size_t>(n))));
    start += n;
    length -= n;
  }
  return {};
}

std::string contentRange(const ByteRange& b, int64_t size) {
  return "bytes " + std::to_string(b.start) + "-" + std::to_string(b.start + b.length - 1) + "/" +
         std::to_string(size);
}

}  // namespace

bool etagListMatches(std::string_view list, std::string_view etag, bool weak) {
  list = trim(list);
  if (list == "*") return true;
  if (etag.empty()) return false;
  const bool ownWeak = etag.starts_with("W/");
  const std::string_view ownOpaque = ownWeak ? etag.substr(2) : etag;
  while (true) {
    while (!list.empty() && (list.front() == ' ' || list.front() == '\t' || list.front() == ',')) {
      list.remove_prefix(1);
    }
    if (list.empty()) return false;
    bool memberWeak = false;
    if (list.starts_with("W/")) {
      memberWeak = true;
      list.remove_prefix(2);
    }
    // The opaque tag: a quoted string without escapes; it may hold commas.
    if (list.empty() || list.front() != '"') return false;
    const auto close = list.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view opaque = list.substr(0, close + 1);
    list.remove_prefix(close + 1);
    if (opaque == ownOpaque && (weak || (!memberWeak && !ownWeak))) return true;
  }
}

RangeRequest parseRange(std::string_view header, int64_t size) {
  RangeRequest out;
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size() || !text::equalFold(header.substr(0, kUnit.size()), kUnit)) {
    return out;
  }
  std::string_view rest = header.substr(kUnit.size());
  bool any = false;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view rangeText = trim(rest.substr(0, comma));
    if (!rangeText.empty()) {
      any = true;
      const auto dash = rangeText.find('-');
      if (dash == std::string_view::npos) return RangeRequest{};
      const std::string_view first = trim(rangeText.substr(0, dash));
      const std::string_view last = trim(rangeText.substr(dash + 1));
      if (first.empty()) {
        // A suffix: the last N bytes.
        const auto n = digits(last);
        if (!n) return RangeRequest{};
        if (*n > 0 && size > 0) {
          const int64_t len = std::min(*n, size);
          out.ranges.push_back({size - len, len});
        }
      } else {
        const auto from = digits(first);
        if (!from) return RangeRequest{};
        std::optional<int64_t> to;
        if (!last.empty()) {
          to = digits(last);
          if (!to || *to < *from) return RangeRequest{};
        }
        if (*from < size) {
          const int64_t end = to ? std::min(*to, size - 1) : size - 1;
          out.ranges.push_back({*from, end - *from + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!any) return RangeRequest{};
  out.kind = out.ranges.empty() ? RangeRequest::Kind::Unsatisfiable : RangeRequest::Kind::Ranges;
  return out;
}

std::string formatHttpDate(Clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t secs = static_cast<time_t>(unixSeconds(t));
  tm u{};
  gmtime_r(&secs, &u);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[u.tm_wday], u.tm_mday,
                kMonths[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
  return buf;
}

std::optional<Clock::time_point> parseHttpDate(std::string_view s) {
  // IMF-fixdate, the obsolete RFC 850 form and asctime.
  static constexpr const char* kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                           "%a %b %e %H:%M:%S %Y"};
  const std::string text(trim(s));
  for (const char* form : kForms) {
    tm u{};
    const char* end = ::strptime(text.c_str(), form, &u);
    if (end && *end == '\0') return Clock::from_time_t(::timegm(&u));
  }
  return std::nullopt;
}

Status serveFile(ResponseWriter& w, const Request& r, const ServedFile& file) {
  Headers& h = w.header();
  if (file.modified) h.set("Last-Modified", formatHttpDate(*file.modified));
  if (!file.etag.empty()) h.set("ETag", file.etag);
  h.set("Accept-Ranges", "bytes");

  switch (checkPreconditions(r, file)) {
    case Precondition::NotModified:
      // The validators, Vary and Cache-Control stay, so caches can refresh what they hold.
      h.remove("Content-Type");
      h.remove("Content-Length");
      h.remove("Content-Encoding");
      w.writeHeader(304);
      return {};
    case Precondition::Failed:
      h.remove("Content-Encoding");
      w.writeHeader(412);
      return {};
    case Precondition::Proceed:
      break;
  }

  RangeRequest range;
  if ((r.method == "GET" || r.method == "HEAD") && r.headers.has("Range") &&
      rangeStillApplies(r, file)) {
    range = parseRange(r.headers.get("Range"), file.size);
  }
  if (range.kind == RangeRequest::Kind::Ranges) {
    // Ranges asking for more than the whole file (overlaps, many tiny pieces) get the whole
    // file instead: cheaper to send and no lever for amplification.
    int64_t sum = 0;
    for (const auto& b : range.ranges) sum += b.length;
    if (sum > file.size) range = RangeRequest{};
  }

  if (range.kind == RangeRequest::Kind::Unsatisfiable) {
    // The answer is a plain-text message, neither the file nor encoded like it.
    h.remove("Content-Disposition");
    h.remove("Content-Encoding");
    h.set("Content-Type", "text/plain; charset=utf-8");
    h.set("Content-Range", "bytes */" + std::to_string(file.size));
    h.set("Content-Length", std::to_string(kUnsatisfiableBody.size()));
    w.writeHeader(416);
    return w.write(kUnsatisfiableBody);
  }

  const bool head = r.method == "HEAD";
  // Only a file on disk needs a read buffer.
  const std::unique_ptr<char[]> buffer =
      file.bytes ? nullptr : std::make_unique_for_overwrite<char[]>(kChunk);
  if (range.kind == RangeRequest::Kind::Whole) {
    h.set("Content-Length", std::to_string(file.size));
    w.writeHeader(200);
    if (head) return {};
    return copyRange(w, file, 0, file.size, buffer.get());
  }

  if (range.ranges.size() == 1) {
    const ByteRange& b = range.ranges.front();
    h.set("Content-Range", contentRange(b, file.size));
    h.set("Content-Length", std::to_string(b.length));
    w.writeHeader(206);
    if (head) return {};
    return copyRange(w, file, b.start, b.length, buffer.get());
  }

  // Several ranges: multipart/byteranges, its length known before the first byte is sent.
  TRY_ASSIGN(const std::string boundary, crypto::randomHex(kBoundaryBytes));
  const std::string partType(h.get("Content-Type"));
  std::vector<std::string> partHeads;
  int64_t total = 0;
  for (size_t i = 0; i < range.ranges.size(); ++i) {
    std::string partHead = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
    if (!partType.empty()) partHead += "Content-Type: " + partType + "\r\n";
    partHead += "Content-Range: " + contentRange(range.ranges[i], file.size) + "\r\n\r\n";
    total += static_cast<int64_t>(partHead.size()) + range.ranges[i].length;
    partHeads.push_back(std::move(partHead));
  }
  const std::string closing = "\r\n--" + boundary + "--\r\n";
  total += static_cast<int64_t>(closing.size());
  h.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  h.set("Content-Length", std::to_string(total));
  w.writeHeader(206);
  if (head) return {};
  for (size_t i = 0; i < range.ranges.size(); ++i) {
    TRY(w.write(partHeads[i]));
    TRY(copyRange(w, file, range.ranges[i].start, range.ranges[i].length, buffer.get()));
  }
  return w.write(closing);
}

}  // namespace vantrel::http
