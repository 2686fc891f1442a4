// Plain text of a sanitised description section, and whether a section says anything.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::richtext {

// The text of sanitised HTML: text nodes in document order, "• " before each list item, a
// line feed after each p, br, li, h2, h3, pre and blockquote; a table on lines of its own,
// one line per row with its cells' texts (each on one line) separated by a tab; then every
// line trimmed of Unicode white space, empty lines dropped, the rest joined by single line
// feeds.
// Character references are decoded. Linear in the size of the input, for any input.
std::string plainText(std::string_view html);

// Whether `text` holds a character other than Unicode white space, a format character
// (general category Cf) or the bullet U+2022.
bool meaningful(std::string_view text);

}  // namespace vantrel::richtext
