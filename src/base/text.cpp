/*
 * Decodes and encodes UTF-8 one code point at a time and builds the checks, trimming, splitting,
 * case mapping and comparison keys on that. Every scan goes through decodeRune, which always moves
 * forward and reports a bad byte as U+FFFD, so the loops end on any input. No state is kept
 * between calls. trimSpace and fields return views into the caller's bytes, which must outlive
 * them; the functions that change text return new strings.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace vantrel::text {

// REQUIRES: pos < s.size(). The first byte is read unchecked, so each loop here tests the position
// before calling.
char32_t decodeRune(std::string_view s, size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  unsigned char c = p[pos];
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong forms of ASCII, and F5 and up would exceed U+10FFFF; like
  // stray continuation bytes they fall through to the last branch.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > n) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = p[pos + i];
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded in its own
    // right: E2 41 42 gives U+FFFD, A, B.
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // `min` rejects overlong forms, such as E0 80 80, which would otherwise decode to 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

void appendRune(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// True when the bytes at `pos` are a literal, valid encoding of U+FFFD (not a replacement).
static bool isEncodedReplacement(std::string_view s, size_t pos) {
  // An error and a genuine U+FFFD decode to the same value, so only the bytes tell them apart.
  // Near the end substr gives a shorter view, which compares unequal.
  return s.substr(pos, 3) == "\xEF\xBF\xBD";
}

bool isValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    if (decodeRune(s, pos) == 0xFFFD && !isEncodedReplacement(s, start)) return false;
  }
  return true;
}

std::string repairUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  // A bad byte grows from one byte to three, so the spare eight cover four of them.
  out.reserve(s.size() + 8);
  size_t pos = 0;
  while (pos < s.size()) appendRune(out, decodeRune(s, pos));
  return out;
}

bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isFormatChar(char32_t cp) {
  // U+00AD is the lowest format character, so smaller values skip the table lookup.
  if (cp < 0xAD) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_CF;
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isWhiteSpace(decodeRune(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    size_t probe = start;
    char32_t cp = decodeRune(s, probe);
    // In "a", blank, 0x80 the step back lands on the blank, which decodes one byte short of `end`.
    // Without this check the stray byte would be trimmed along with the blank.
    if (probe != end) {
      // Not a complete code point ending at `end`: the last byte is invalid on its own.
      start = end - 1;
      cp = 0xFFFD;
    }
    if (!isWhiteSpace(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

size_t runeCount(std::string_view s) {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); ++count) decodeRune(s, pos);
  return count;
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // npos means that no word is open.
  size_t wordStart = std::string_view::npos;
  while (pos < s.size()) {
    size_t start = pos;
    bool space = isWhiteSpace(decodeRune(s, pos));
    if (space && wordStart != std::string_view::npos) {
      out.push_back(s.substr(wordStart, start - wordStart));
      wordStart = std::string_view::npos;
    } else if (!space && wordStart == std::string_view::npos) {
      wordStart = start;
    }
  }
  if (wordStart != std::string_view::npos) out.push_back(s.substr(wordStart));
  return out;
}

// Repaired first because utf8proc_map fails on invalid UTF-8.
std::string nfkc(std::string_view s) {
  std::string valid = repairUtf8(s);
  utf8proc_uint8_t* mapped = nullptr;
  utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
      static_cast<utf8proc_ssize_t>(valid.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  if (n < 0) return valid;  // only on allocation failure: the text stays as it was
  // utf8proc allocates the result with malloc and leaves freeing to the caller; the owner does so
  // even if building the string throws.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<size_t>(n));
}

template <class Map>
static std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) appendRune(out, map(decodeRune(s, pos)));
  return out;
}

std::string toLower(std::string_view s) {
  return mapRunes(s, [](char32_t c) {
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  });
}

std::string toUpper(std::string_view s) {
  return mapRunes(s, [](char32_t c) {
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
  });
}

// Simple case folding: the lower case of the upper case catches pairs such as K/k/U+212A.
static char32_t foldRune(char32_t c) {
  // Final sigma U+03C2 goes up to U+03A3 and down to U+03C3, so it matches the ordinary sigma,
  // which lower-casing alone would miss.
  auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
  return static_cast<char32_t>(utf8proc_tolower(upper));
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = decodeRune(a, i);
    char32_t cb = decodeRune(b, j);
    if (ca != cb && foldRune(ca) != foldRune(cb)) return false;
  }
  // Both must run out together. Byte lengths can't be compared up front, since U+212A takes three
  // bytes and its match k takes one.
  return i == a.size() && j == b.size();
}

std::string normalized(std::string_view s) {
  // NFKC runs before the split because it can produce blanks, for example from U+00A0. The words
  // are views into `folded`, which must stay alive and unchanged through the loop.
  std::string folded = nfkc(s);
  std::string joined;
  joined.reserve(folded.size());
  for (auto word : fields(folded)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  return toLower(joined);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.ends_with(suffix);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte sequences lie outside A to Z, so non-ASCII letters and the length stay as
  // they were.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vantrel::text
