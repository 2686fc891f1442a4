#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <boost/json/serialize.hpp>

#include "base/text.h"

namespace vantrel::json {

namespace {

// What a byte asks of the escaper: nothing, an ASCII escape, or a look at its UTF-8 sequence.
enum ByteClass : uint8_t { kPlain, kEscape, kMultiByte };

template <bool kEscapeHtml>
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x100; ++c) {
    const bool html = c == '<' || c == '>' || c == '&';
    t[c] = c >= 0x80                                                               ? kMultiByte
           : isPlainAscii(static_cast<unsigned char>(c)) || (html && !kEscapeHtml) ? kPlain
                                                                                   : kEscape;
  }
  return t;
}();

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed two- or three-byte sequence at `p` (not U+2028 or U+2029), or 0
// when it needs the careful path: four bytes, a line or paragraph separator, or malformed.
size_t plainSequence(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c < 0xE0 || c > 0xEF || left < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
  if (c == 0xE0 && p[1] < 0xA0) return 0;                            // overlong
  if (c == 0xED && p[1] > 0x9F) return 0;                            // surrogate
  if (c == 0xE2 && p[1] == 0x80 && (p[2] & 0xFE) == 0xA8) return 0;  // U+2028, U+2029
  return 3;
}

// Bytes one input byte can become: a control character or an invalid byte as \u0000 or \ufffd.
constexpr size_t kMaxEscapedPerByte = 6;
// Input escaped per step, so that a long text never needs six times its size of room at once.
constexpr size_t kEscapeStep = 16 * 1024;

// Writes the escaped form of `s` at `to`, which has room for kMaxEscapedPerByte bytes per byte
// of `s`, and returns where it ends.
template <bool kEscapeHtml>
char* escapeInto(char* to, std::string_view s) {
  constexpr const std::array<uint8_t, 256>& kClass = kByteClass<kEscapeHtml>;
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t pos = 0;
  for (;;) {
#ifdef __SSE2__
    // Most of a text is plain ASCII: 16 bytes are stored at once and the cursors move past
    // their plain part. The store stays inside the room: no byte before `pos` took more than
    // its six bytes of it, so the 16 input bytes from `pos` on still have 96 bytes of room.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (pos + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
      // The bytes isPlainAscii refuses. Signed compare: bytes from 0x80 up count as negative,
      // so one test finds control bytes and the start of every multi-byte sequence.
      __m128i special = _mm_cmplt_epi8(v, space);
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, quote));
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, backslash));
      if constexpr (kEscapeHtml) {
        special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
      }
      const int mask = _mm_movemask_epi8(special);
      if (mask == 0) {
        pos += 16;
        to += 16;
        continue;
      }
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
      pos += plain;
      to += plain;
      break;
    }
#endif
    while (pos < n && kClass[p[pos]] == kPlain) *to++ = static_cast<char>(p[pos++]);
    if (pos == n) return to;

    const unsigned char c = p[pos];
    if (kClass[c] == kMultiByte) {
      // Well-formed two- and three-byte sequences (most of CJK text) are copied as they are.
      while (size_t len = plainSequence(p + pos, n - pos)) {
        std::memcpy(to, p + pos, len);
        to += len;
        pos += len;
        if (pos == n || p[pos] < 0x80) break;
      }
      if (pos == n || p[pos] < 0x80) continue;
      const size_t start = pos;
      const char32_t cp = text::decodeRune(s, pos);
      const bool invalid = cp == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD";
      if (cp == 0x2028 || cp == 0x2029 || invalid) {
        const char* escape = cp == 0x2028 ? "\\u2028" : cp == 0x2029 ? "\\u2029" : "\\ufffd";
        std::memcpy(to, escape, 6);
        to += 6;
      } else {
        std::memcpy(to, p + start, pos - start);
        to += pos - start;
      }
      continue;
    }
    ++pos;
    const char* pair = nullptr;
    switch (c) {
      case '"':
        pair = "\\\"";
        break;
      case '\\':
        pair = "\\\\";
        break;
      case '\n':
        pair = "\\n";
        break;
      case '\r':
        pair = "\\r";
        break;
      case '\t':
        pair = "\\t";
        break;
      case '\b':
        pair = "\\b";
        break;
      case '\f':
        pair = "\\f";
        break;
      default: {  // <, >, & and the other control characters
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(to, escape, sizeof escape);
        to += sizeof escape;
        continue;
      }
    }
    to[0] = pair[0];
    to[1] = pair[1];
    to += 2;
  }
}

// The length of the next step of `s` from `pos`: at most kEscapeStep bytes, and never ending
// inside a UTF-8 sequence, so each step decodes exactly as the whole text would.
size_t escapeStep(std::string_view s, size_t pos) {
  if (s.size() - pos <= kEscapeStep) return s.size() - pos;
  // Cut before the lead byte of the sequence that runs over the step's end. A sequence has at
  // most three continuation bytes, so when the last four bytes are all continuation bytes no
  // sequence spans the cut.
  const size_t end = pos + kEscapeStep;
  for (size_t back = 0; back < 4; ++back) {
    if (!continuation(static_cast<unsigned char>(s[end - back]))) return end - back - pos;
  }
  return kEscapeStep;
}

}  // namespace

void Writer::grow(size_t n) {
  out_.resize(std::max(2 * out_.size(), size_ + n));
}

void Writer::quoted(std::string_view s) {
  put('"');
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = escapeStep(s, pos);
    char* to = room(kMaxEscapedPerByte * len);
    char* end = escapeHtml_ ? escapeInto<true>(to, s.substr(pos, len))
                            : escapeInto<false>(to, s.substr(pos, len));
    size_ = static_cast<size_t>(end - out_.data());
    pos += len;
  }
  put('"');
}

void Writer::key(std::string_view name) {
  separate();
  quoted(name);
  put(':');
  needComma_ = false;
}

void Writer::string(std::string_view s) {
  separate();
  quoted(s);
  needComma_ = true;
}

void Writer::integer(int64_t v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  scalar(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void Writer::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      null();
      break;
    case boost::json::kind::bool_:
      boolean(v.get_bool());
      break;
    case boost::json::kind::int64:
      integer(v.get_int64());
      break;
    case boost::json::kind::uint64: {
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, v.get_uint64()).ptr;
      scalar(std::string_view(digits, static_cast<size_t>(end - digits)));
      break;
    }
    case boost::json::kind::double_: {
      double d = v.get_double();
      if (!std::isfinite(d)) {
        null();  // JSON has no infinities; callers never store them
      } else {
        scalar(boost::json::serialize(boost::json::value(d)));
      }
      break;
    }
    case boost::json::kind::string:
      string(v.get_string());
      break;
    case boost::json::kind::array:
      beginArray();
      for (const auto& item : v.get_array()) value(item);
      endArray();
      break;
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      std::sort(members.begin(), members.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      beginObject();
      for (const auto* kv : members) {
        key(kv->key());
        value(kv->value());
      }
      endObject();
      break;
    }
  }
}

void Writer::raw(std::string_view json) {
  separate();
  const size_t n = json.size();
  size_t i = 0;
  while (i < n) {
    const char c = json[i];
    if (c != '"') {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') put(c);
      ++i;
      continue;
    }
    // A string is copied whole (only an unescaped quote ends it), with the HTML characters and
    // the line separators escaped as the writer escapes them.
    size_t end = i + 1;
    while (end < n && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    end = std::min(end + 1, n);
    const std::string_view s = json.substr(i, end - i);
    i = end;
    if (!escapeHtml_) {
      put(s);
      continue;
    }
    for (size_t k = 0; k < s.size(); ++k) {
      const char b = s[k];
      if (b == '<' || b == '>' || b == '&') {
        const char escape[6] = {
            '\\', 'u', '0', '0', b == '&' ? '2' : '3', b == '<' ? 'c' : b == '>' ? 'e' : '6'};
        put(std::string_view(escape, 6));
      } else if (b == '\xE2' && s.substr(k, 2) == "\xE2\x80" && k + 2 < s.size() &&
                 (s[k + 2] == '\xA8' || s[k + 2] == '\xA9')) {
        put(s[k + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        k += 2;
      } else {
        put(b);
      }
    }
  }
  needComma_ = true;
}

}  // namespace vantrel::json
