// The units a text difference compares: Chinese, Japanese and Korean characters one by one,
// words of other scripts whole, runs of white space whole.
#pragma once

#include <string_view>
#include <vector>

namespace vantrel::text {

// Splits `s` into tokens that concatenate back to `s`, never inside a UTF-8 sequence:
// - each Han, Hiragana, Katakana, Bopomofo or Hangul code point, and each CJK symbol or
//   punctuation mark, alone;
// - a run of letters, digits and marks of other scripts as one word;
// - a run of white space as one token, ending after a line feed, so that a text split into
//   lines splits into the same tokens line by line;
// - any other code point alone.
// A combining mark stays with the token before it (unless that is white space). Invalid bytes
// are one token each.
std::vector<std::string_view> diffTokens(std::string_view s);

// Whether `cp` is written one character at a time in a difference: Han, Hiragana, Katakana,
// Bopomofo, Hangul, and the CJK symbols and punctuation blocks.
bool isCjkCharacter(char32_t cp);

}  // namespace vantrel::text
