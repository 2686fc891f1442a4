// Streaming multipart reader. The framing is scanned byte by byte against the delimiter
// "CRLF--boundary"; content runs are handed on as slices of the caller's chunk, so a part's bytes
// are never copied, only the few bytes of a delimiter that may be forming across a chunk edge.
#include "http/multipart.h"

#include <cstring>
#include <utility>
#include <vector>

namespace vantrel::http {

namespace {

bool isTSpecial(char c) {
  return std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr && c != '\0';
}

bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !isTSpecial(c);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

void skipBlanks(std::string_view& s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
}

std::string_view consumeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && isTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A quoted string after its opening quote. A backslash escapes only a special character: browsers
// send Windows paths unescaped ("C:\docs\a.txt"), and those backslashes must survive.
std::optional<std::string> consumeQuoted(std::string_view& s) {
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size() && isTSpecial(s[i + 1])) {
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = asciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An RFC 2231 extended value: charset'language'percent-encoded. Only charsets whose bytes can be
// kept as they are (UTF-8 and its ASCII subset) are decoded.
std::optional<std::string> decodeExtendedValue(std::string_view v) {
  const size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  const size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  const std::string charset = lowered(v.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
  std::string out;
  for (size_t i = q2 + 1; i < v.size(); ++i) {
    if (v[i] != '%') {
      out.push_back(v[i]);
      continue;
    }
    if (i + 2 >= v.size()) return std::nullopt;
    const int hi = hexValue(v[i + 1]);
    const int lo = hexValue(v[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// A header value of the form type[/subtype] *(; name=value), as Content-Type and
// Content-Disposition use. Names come out lower-cased; "name*" values are decoded into "name".
struct ParameterizedValue {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;

  const std::string* param(std::string_view name) const {
    for (const auto& [key, value] : params) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

std::optional<ParameterizedValue> parseParameterized(std::string_view v) {
  ParameterizedValue out;
  skipBlanks(v);
  std::string_view type = consumeToken(v);
  if (type.empty()) return std::nullopt;
  std::string fullType(type);
  if (!v.empty() && v.front() == '/') {
    v.remove_prefix(1);
    std::string_view subtype = consumeToken(v);
    if (subtype.empty()) return std::nullopt;
    fullType += '/';
    fullType += subtype;
  }
  out.type = lowered(fullType);

  std::vector<std::pair<std::string, std::string>> extended;
  for (;;) {
    skipBlanks(v);
    if (v.empty()) break;
    if (v.front() != ';') return std::nullopt;
    v.remove_prefix(1);
    skipBlanks(v);
    if (v.empty()) break;  // a trailing semicolon is harmless
    std::string key = lowered(consumeToken(v));
    if (key.empty()) return std::nullopt;
    skipBlanks(v);
    if (v.empty() || v.front() != '=') return std::nullopt;
    v.remove_prefix(1);
    skipBlanks(v);
    std::string value;
    if (!v.empty() && v.front() == '"') {
      auto quoted = consumeQuoted(v);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      std::string_view token = consumeToken(v);
      if (token.empty()) return std::nullopt;
      value = token;
    }
    // The same parameter twice with different values is ambiguous: which name would a
    // checker and a consumer each pick? Refuse the whole value instead.
    auto& list = key.back() == '*' ? extended : out.params;
    bool duplicate = false;
    for (const auto& [k, existing] : list) {
      if (k != key) continue;
      if (existing != value) return std::nullopt;
      duplicate = true;
    }
    if (!duplicate) list.emplace_back(std::move(key), std::move(value));
  }
  for (auto& [key, value] : extended) {
    auto decoded = decodeExtendedValue(value);
    if (!decoded) continue;
    key.pop_back();
    bool replaced = false;
    for (auto& [k, existing] : out.params) {
      if (k == key) {
        existing = *decoded;
        replaced = true;
      }
    }
    if (!replaced) out.params.emplace_back(std::move(key), std::move(*decoded));
  }
  return out;
}

bool isFieldValueByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7f);
}

// Splits a complete header block (each line ending in CRLF, blank line excluded) into fields.
// Continuation lines (obsolete folding) join the previous value with one blank.
std::optional<PartHeaders> parsePartHeaders(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!block.empty()) {
    const size_t end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end + 2);
    for (char c : line) {
      if (!isFieldValueByte(c)) return std::nullopt;
    }
    if (isBlank(line.front())) {
      if (fields.empty()) return std::nullopt;
      std::string_view more = trimBlanks(line);
      if (!more.empty()) {
        std::string& value = fields.back().second;
        if (!value.empty()) value += ' ';
        value += more;
      }
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!isTokenChar(c)) return std::nullopt;
    }
    fields.emplace_back(std::string(name), std::string(trimBlanks(line.substr(colon + 1))));
  }

  PartHeaders out;
  for (const auto& [name, value] : fields) out.fields.add(name, value);
  out.contentType = std::string(out.fields.get("Content-Type"));
  if (out.fields.has("Content-Disposition")) {
    if (auto cd = parseParameterized(out.fields.get("Content-Disposition"))) {
      out.disposition = cd->type;
      if (const std::string* name = cd->param("name")) out.name = *name;
      if (const std::string* filename = cd->param("filename")) out.filename = *filename;
    }
  }
  return out;
}

bool isBoundaryChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("'()+_,-./:=? ", c) != nullptr;
}

}  // namespace

std::string_view PartHeaders::formName() const {
  return disposition == "form-data" ? std::string_view(name) : std::string_view();
}

std::string_view faultText(MultipartFault fault) {
  switch (fault) {
    case MultipartFault::None:
      return "multipart: no fault";
    case MultipartFault::Malformed:
      return "multipart: malformed body";
    case MultipartFault::HeaderTooLarge:
      return "multipart: part header too large";
    case MultipartFault::Truncated:
      return "multipart: body ends before the close delimiter";
  }
  return "multipart: unknown fault";
}

bool isValidBoundary(std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
  for (char c : boundary) {
    if (!isBoundaryChar(c)) return false;
  }
  return true;
}

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  auto value = parseParameterized(contentType);
  if (!value) return std::nullopt;
  // multipart/mixed shares the framing; some scripted clients send it for form uploads.
  if (value->type != "multipart/form-data" && value->type != "multipart/mixed") return std::nullopt;
  const std::string* boundary = value->param("boundary");
  if (!boundary || !isValidBoundary(*boundary)) return std::nullopt;
  return *boundary;
}

MultipartReader::MultipartReader(std::string_view boundary, MultipartHandler& handler)
    : handler_(handler),
      pattern_("\r\n--" + std::string(boundary) + "-"),
      delimiterSize_(pattern_.size() - 1) {
  // The scan relies on CR occurring only at the start of the delimiter; a valid boundary
  // guarantees that.
  if (!isValidBoundary(boundary)) {
    fault_ = MultipartFault::Malformed;
    error_ = Error::failure(std::string(faultText(fault_)));
    state_ = State::Failed;
  }
}

Status MultipartReader::stop(Error error) {
  state_ = State::Failed;
  error_ = std::move(error);
  return *error_;
}

Status MultipartReader::fail(MultipartFault fault) {
  fault_ = fault;
  return stop(Error::failure(std::string(faultText(fault))));
}

Status MultipartReader::emit(std::string_view data) {
  if (data.empty()) return okStatus();
  if (auto s = handler_.onPartData(data); !s) return stop(std::move(s).error());
  return okStatus();
}

// The held bytes turned out not to be a delimiter: they are content (or preamble) after all.
// Those from this chunk are already inside the pending run; earlier ones are a prefix of the
// pattern and go out first. The byte that broke the match is scanned again by the caller.
Status MultipartReader::release() {
  if (inPart_ && carried_ > virtual_) {
    TRY(emit(std::string_view(pattern_).substr(virtual_, carried_ - virtual_)));
  }
  held_ = 0;
  carried_ = 0;
  virtual_ = 0;
  state_ = State::Scan;
  return okStatus();
}

// The held bytes are a delimiter: the content before them completes the current part.
Status MultipartReader::commitDelimiter(std::string_view chunk, size_t runStart) {
  if (inPart_) {
    const size_t end = carried_ > 0 ? 0 : matchStart_;
    if (end > runStart) TRY(emit(chunk.substr(runStart, end - runStart)));
    inPart_ = false;
    if (auto s = handler_.onPartEnd(); !s) return stop(std::move(s).error());
  }
  held_ = 0;
  carried_ = 0;
  virtual_ = 0;
  return okStatus();
}

// Collects one byte of a header block, insisting on CRLF line ends; the blank line ends the block
// and begins the part.
Status MultipartReader::headerByte(char c) {
  header_.push_back(c);
  const size_t size = header_.size();
  if (size > kMaxPartHeaderBytes) return fail(MultipartFault::HeaderTooLarge);
  const bool afterCr = size >= 2 && header_[size - 2] == '\r';
  if (afterCr != (c == '\n')) return fail(MultipartFault::Malformed);
  if (c != '\n') return okStatus();
  if (size - lineStart_ > 2) {
    lineStart_ = size;
    return okStatus();
  }
  auto headers = parsePartHeaders(std::string_view(header_).substr(0, lineStart_));
  if (!headers) return fail(MultipartFault::Malformed);
  header_.clear();
  lineStart_ = 0;
  state_ = State::Scan;
  inPart_ = true;
  // A part without content: the blank line's CRLF also opens the next delimiter.
  held_ = kLineBreak;
  carried_ = kLineBreak;
  virtual_ = kLineBreak;
  if (auto s = handler_.onPartBegin(*headers); !s) return stop(std::move(s).error());
  return okStatus();
}

Status MultipartReader::feed(std::string_view chunk) {
  if (state_ == State::Failed) return *error_;
  carried_ = held_;
  size_t runStart = 0;  // start of the content in this chunk not yet handed on
  size_t i = 0;
  const size_t n = chunk.size();
  while (i < n) {
    switch (state_) {
      case State::Scan: {
        if (held_ == 0) {
          const void* cr = std::memchr(chunk.data() + i, '\r', n - i);
          if (cr == nullptr) {
            i = n;
            break;
          }
          i = static_cast<size_t>(static_cast<const char*>(cr) - chunk.data());
          matchStart_ = i++;
          held_ = 1;
          break;
        }
        if (chunk[i] == pattern_[held_]) {
          ++i;
          if (++held_ == delimiterSize_) state_ = State::AfterBoundary;
          break;
        }
        TRY(release());
        break;
      }
      case State::AfterBoundary: {
        // Only "--", blanks or CR after the boundary make a delimiter; anything else means the
        // boundary was a prefix of a longer line in the content.
        const char c = chunk[i];
        if (isBlank(c) || c == '\r') {
          TRY(commitDelimiter(chunk, runStart));
          state_ = c == '\r' ? State::ExpectLf : State::Padding;
          ++i;
        } else if (c == '-') {
          ++held_;
          state_ = State::AfterDash;
          ++i;
        } else {
          TRY(release());
        }
        break;
      }
      case State::AfterDash: {
        if (chunk[i] != '-') {
          TRY(release());
          break;
        }
        TRY(commitDelimiter(chunk, runStart));
        ++i;
        state_ = State::Epilogue;
        if (auto s = handler_.onBodyEnd(); !s) return stop(std::move(s).error());
        break;
      }
      case State::Padding: {
        const char c = chunk[i++];
        if (c == '\r') {
          state_ = State::ExpectLf;
        } else if (!isBlank(c)) {
          return fail(MultipartFault::Malformed);
        }
        break;
      }
      case State::ExpectLf:
        if (chunk[i++] != '\n') return fail(MultipartFault::Malformed);
        state_ = State::Headers;
        break;
      case State::Headers:
        TRY(headerByte(chunk[i++]));
        if (state_ == State::Scan) runStart = i;
        break;
      case State::Epilogue:
        i = n;
        break;
      case State::Failed:
        return *error_;
    }
  }
  // Hand on this chunk's content up to where a possible delimiter begins.
  if (inPart_ &&
      (state_ == State::Scan || state_ == State::AfterBoundary || state_ == State::AfterDash)) {
    const size_t end = held_ == 0 ? n : (carried_ > 0 ? 0 : matchStart_);
    if (end > runStart) TRY(emit(chunk.substr(runStart, end - runStart)));
  }
  return okStatus();
}

Status MultipartReader::finish() {
  if (state_ == State::Failed) return *error_;
  if (state_ != State::Epilogue) return fail(MultipartFault::Truncated);
  return okStatus();
}

}  // namespace vantrel::http
