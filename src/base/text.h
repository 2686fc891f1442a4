// Unicode text helpers shared by the service and the client. All functions take and return
// UTF-8; invalid bytes are treated as U+FFFD, one per byte, as the JSON layer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::text {

// Decodes one code point at `pos`, advancing it. Invalid or truncated sequences yield U+FFFD
// and advance by one byte.
char32_t decodeRune(std::string_view s, size_t& pos);
// Appends the UTF-8 encoding of `cp` (U+FFFD for surrogates and values above U+10FFFF).
void appendRune(std::string& out, char32_t cp);

bool isValidUtf8(std::string_view s);
// Replaces every invalid byte with U+FFFD.
std::string repairUtf8(std::string_view s);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t cp);
// General category Cf (format characters such as U+200B, U+FEFF).
bool isFormatChar(char32_t cp);

// Trims Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);
// Number of code points.
size_t runeCount(std::string_view s);

// Splits at runs of white space, dropping empty words.
std::vector<std::string_view> fields(std::string_view s);

std::string nfkc(std::string_view s);
// Unicode simple lower-case mapping, code point by code point.
std::string toLower(std::string_view s);
// Unicode simple upper-case mapping, code point by code point.
std::string toUpper(std::string_view s);
// Case-insensitive comparison by simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// The comparison key of names and tags: NFKC, runs of white space joined by one blank,
// simple lower case.
std::string normalized(std::string_view s);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string asciiLower(std::string_view s);

}  // namespace vantrel::text
