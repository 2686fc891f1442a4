// Plain-text tables for the commands that print text: columns padded to the widest cell as a
// terminal shows it, so that Chinese text lines up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::client {

using TextRow = std::vector<std::string>;

// Terminal columns of `s`: East Asian wide characters take two.
size_t displayWidth(std::string_view s);

// The rows, one line each, cells separated by two blanks at least. A row's last cell is not
// padded, and a row of one cell spans the table without widening its first column.
std::string textTable(const std::vector<TextRow>& rows);

}  // namespace vantrel::client
