#include "base/text_tokens.h"

#include <utf8proc.h>

#include "base/text.h"

namespace vantrel::text {

namespace {

enum class Kind { Space, Word, Mark, Single };

Kind kindOf(char32_t cp) {
  if (cp < 0x80) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      return Kind::Word;
    }
    return isWhiteSpace(cp) ? Kind::Space : Kind::Single;
  }
  // Most of a Chinese or Korean text: no marks there, no table to consult.
  if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3)) return Kind::Single;
  if (isWhiteSpace(cp)) return Kind::Space;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  if (category >= UTF8PROC_CATEGORY_MN && category <= UTF8PROC_CATEGORY_ME) return Kind::Mark;
  if (isCjkCharacter(cp)) return Kind::Single;
  if ((category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
      (category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO)) {
    return Kind::Word;
  }
  return Kind::Single;
}

}  // namespace

bool isCjkCharacter(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  // Ascending, so the search can stop at the first range that ends at or after `cp`.
  static constexpr Range kRanges[] = {
      {0x1100, 0x11FF},    // Hangul Jamo
      {0x2E80, 0x2FDF},    // CJK and Kangxi radicals
      {0x2FF0, 0x303F},    // ideographic description, CJK symbols and punctuation
      {0x3040, 0x33FF},    // kana, Bopomofo, compatibility Jamo, strokes, enclosed, compatibility
      {0x3400, 0x4DBF},    // extension A
      {0x4E00, 0x9FFF},    // unified ideographs
      {0xA960, 0xA97F},    // Hangul Jamo extended A
      {0xAC00, 0xD7FF},    // Hangul syllables, Jamo extended B
      {0xF900, 0xFAFF},    // compatibility ideographs
      {0xFE10, 0xFE1F},    // vertical forms
      {0xFE30, 0xFE6F},    // compatibility and small forms
      {0xFF00, 0xFF0F},    // full-width punctuation before the digits
      {0xFF1A, 0xFF20},    // ... between digits and capitals
      {0xFF3B, 0xFF40},    // ... between capitals and small letters
      {0xFF5B, 0xFFDC},    // ... after them, half-width katakana and Hangul
      {0x16FE0, 0x16FFF},  // ideographic symbols
      {0x1AFF0, 0x1B16F},  // kana extended and supplement
      {0x20000, 0x3FFFF},  // extensions B and later, compatibility supplement
  };
  for (const Range& r : kRanges) {
    if (cp <= r.last) return cp >= r.first;
  }
  return false;
}

std::vector<std::string_view> diffTokens(std::string_view s) {
  std::vector<std::string_view> out;
  out.reserve(s.size() / 4 + 1);
  size_t start = 0;
  Kind current = Kind::Single;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t at = pos;
    const char32_t cp = decodeRune(s, pos);
    Kind kind = kindOf(cp);
    bool joins = false;
    if (at > start) {
      switch (kind) {
        case Kind::Space:
          joins = current == Kind::Space && s[at - 1] != '\n';
          break;
        case Kind::Word:
          joins = current == Kind::Word;
          break;
        case Kind::Mark:
          joins = current != Kind::Space;
          break;
        case Kind::Single:
          break;
      }
    }
    if (!joins) {
      if (at > start) out.push_back(s.substr(start, at - start));
      start = at;
      // A mark that starts a token begins a word, which letters may continue.
      current = kind == Kind::Mark ? Kind::Word : kind;
    }
  }
  if (s.size() > start) out.push_back(s.substr(start));
  return out;
}

}  // namespace vantrel::text
