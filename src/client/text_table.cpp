/*
 * Aligns columns by terminal width rather than byte count. textTable goes over the rows twice,
 * first to find column widths and then to pad, measuring cells with displayWidth both times.
 */
#include "client/text_table.h"

#include <algorithm>

#include <utf8proc.h>

#include "base/text.h"

namespace vantrel::client {

size_t displayWidth(std::string_view s) {
  size_t width = 0;
  for (size_t pos = 0; pos < s.size();) {
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(text::decodeRune(s, pos)));
    width += w > 0 ? size_t(w) : 0;
  }
  return width;
}

std::string textTable(const std::vector<TextRow>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (row.size() < 2) continue;
    if (widths.size() < row.size() - 1) widths.resize(row.size() - 1, 0);
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // Cannot underflow, since the first pass measured this same cell: width 6 and a cell of 4
      // give 4 blanks.
      if (i + 1 < row.size()) out.append(widths[i] - displayWidth(row[i]) + 2, ' ');
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace vantrel::client
