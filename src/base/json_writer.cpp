#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <boost/json/serialize.hpp>

#include "base/text.h"

namespace vantrel::json {

namespace {

// What a byte asks of the escaper: nothing, an ASCII escape, or a look at its UTF-8 sequence.
enum ByteClass : uint8_t { kPlain, kEscape, kMultiByte };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x100; ++c) {
    t[c] = c >= 0x80 ? kMultiByte : isPlainAscii(static_cast<unsigned char>(c)) ? kPlain : kEscape;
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

// Where the next byte that is not plain ASCII text starts, from `pos`: 16 bytes at a time where
// the processor allows, since most of a text is such a run.
size_t skipPlainAscii(const unsigned char* p, size_t pos, size_t n) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  while (pos + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    // The bytes isPlainAscii refuses. Signed compare: bytes from 0x80 up count as negative,
    // so one test finds control bytes and the start of every multi-byte sequence.
    __m128i special = _mm_cmplt_epi8(v, space);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, quote));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, backslash));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, lt));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, gt));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, amp));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  while (pos < n && kByteClass[p[pos]] == kPlain) ++pos;
  return pos;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (const size_t need = out.size() + s.size() + 2; need > out.capacity()) {
    out.reserve(std::max(need, 2 * out.capacity()));
  }
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Bytes that need no escaping are copied in runs; only the others are looked at one by one.
  size_t run = 0;
  size_t pos = 0;
  auto flush = [&](size_t end) { out.append(s.data() + run, end - run); };
  while (pos < n) {
    pos = skipPlainAscii(p, pos, n);
    if (pos == n) break;
    const unsigned char c = p[pos];
    const uint8_t kind = kByteClass[c];
    if (kind == kMultiByte) {
      if (size_t len = plainSequence(p + pos, n - pos)) {
        pos += len;
        continue;
      }
      const size_t start = pos;
      const char32_t cp = text::decodeRune(s, pos);
      const bool invalid = cp == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD";
      if (cp == 0x2028 || cp == 0x2029 || invalid) {
        flush(start);
        out.append(cp == 0x2028 ? "\\u2028" : cp == 0x2029 ? "\\u2029" : "\\ufffd");
        run = pos;
      }
      continue;
    }
    flush(pos);
    ++pos;
    run = pos;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {  // <, >, & and the other control characters
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  flush(pos);
  out.push_back('"');
}

void Writer::key(std::string_view name) {
  separate();
  appendQuoted(out_, name);
  out_.push_back(':');
  needComma_ = false;
}

void Writer::string(std::string_view s) {
  separate();
  appendQuoted(out_, s);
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

}  // namespace vantrel::json
