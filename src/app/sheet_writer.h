// Workbooks laid out as rows of text cells and written with libxlsxwriter into an anonymous
// memory file: the machinery shared by the requirement workbook and the trace workbook.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantrel::app {

// The width of every column of a sheet that names no widths of its own.
inline constexpr double kColumnWidth = 24;

// A finished workbook in an anonymous memory file. Closes the file when it goes away.
class MemoryFile {
 public:
  explicit MemoryFile(int fd = -1) : fd_(fd) {}
  MemoryFile(MemoryFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  MemoryFile& operator=(MemoryFile&&) = delete;
  ~MemoryFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A cell placed by position (0-based), for sheets mostly empty.
struct PlacedCell {
  uint32_t row = 0;
  uint32_t column = 0;
  std::string_view text;
};

// One sheet's cells, all written as text; row 1 is the header. Cells point into data that
// outlives the writing (the records, constants, or Texts).
struct Sheet {
  std::string_view name;
  size_t columns = 0;
  std::vector<std::vector<std::string_view>> rows;
  // Set for sheets whose rows are short: a row's missing cells stay unwritten instead of blank.
  bool sparse = false;
  std::vector<PlacedCell> placed;  // written after the rows, with the body style
  // Per column from A, the last one also for every column after it; empty: kColumnWidth for all.
  std::vector<double> widths;
  bool freezeFirstColumn = false;  // besides the header row, which is always frozen
};

template <size_t N>
Sheet makeSheet(std::string_view name, const std::array<std::string_view, N>& header) {
  Sheet s;
  s.name = name;
  s.columns = N;
  s.rows.emplace_back(header.begin(), header.end());
  return s;
}

// Texts made for a workbook; a deque keeps views into them stable.
class Texts {
 public:
  std::string_view keep(std::string s) { return store_.emplace_back(std::move(s)); }

 private:
  std::deque<std::string> store_;
};

// Writes the sheets in order, the first shown on opening: the body style (wrap, top) on every
// written cell below the header, the header style (bold white on dark blue) on row 1, the column
// widths and the frozen panes. Any writer failure is returned.
Result<MemoryFile> writeWorkbook(const std::vector<const Sheet*>& sheets);

}  // namespace vantrel::app
