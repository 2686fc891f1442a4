// Sheets of text cells written with libxlsxwriter into an anonymous memory file.
#include "app/sheet_writer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>

namespace vantrel::app {

namespace {

constexpr uint32_t kHeaderFontColor = 0xFFFFFF;
constexpr uint32_t kHeaderFillColor = 0x173C52;

Error writerError(std::string_view what, lxw_error e) {
  return Error::failure("workbook: " + std::string(what) + ": " + lxw_strerror(e));
}

// The text goes through a C string because the library takes no length. An empty cell with a
// format becomes a styled blank rather than being skipped, which carries the header or body style
// across short rows.
Status writeCell(lxw_worksheet* ws, size_t r, size_t c, std::string& cell, lxw_format* format) {
  lxw_error e = worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       cell.c_str(), format);
  if (e != LXW_NO_ERROR) return writerError("write cell", e);
  return {};
}

Status setColumns(lxw_worksheet* ws, size_t first, size_t last, double width) {
  lxw_error e = worksheet_set_column(ws, static_cast<lxw_col_t>(first),
                                     static_cast<lxw_col_t>(last), width, nullptr);
  if (e != LXW_NO_ERROR) return writerError("set column", e);
  return {};
}

// Needs at least one column when no widths are given, since columns - 1 is unsigned. With widths
// {10, 20} and 5 columns, A gets 10 and B to E get 20.
Status setWidths(lxw_worksheet* ws, const Sheet& sheet) {
  if (sheet.widths.empty()) return setColumns(ws, 0, sheet.columns - 1, kColumnWidth);
  const size_t last = sheet.widths.size() - 1;
  for (size_t c = 0; c < last; ++c) TRY(setColumns(ws, c, c, sheet.widths[c]));
  // With more widths than columns, max keeps the range from running backwards: 4 widths over 2
  // columns end with the range 3 to 3.
  return setColumns(ws, last, std::max(last, sheet.columns - 1), sheet.widths[last]);
}

Status writeSheet(lxw_workbook* wb, const Sheet& sheet, lxw_format* header, lxw_format* body) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, std::string(sheet.name).c_str());
  if (!ws) return Error::failure("workbook: cannot add sheet");
  std::string cell;
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    // Row 1 takes the header style alone; the body rectangle below it wraps and aligns top.
    lxw_format* format = r == 0 ? header : body;
    // For a row of 3 cells in a 10-column sheet, sparse writes 3 cells; otherwise 10 are written,
    // the last 7 blank. Cells beyond the column count are dropped either way.
    const size_t columns = sheet.sparse ? std::min(row.size(), sheet.columns) : sheet.columns;
    for (size_t c = 0; c < columns; ++c) {
      cell.assign(c < row.size() ? row[c] : std::string_view{});
      TRY(writeCell(ws, r, c, cell, format));
    }
  }
  for (const auto& p : sheet.placed) {
    cell.assign(p.text);
    TRY(writeCell(ws, p.row, p.column, cell, body));
  }
  TRY(setWidths(ws, sheet));
  worksheet_freeze_panes(ws, 1, sheet.freezeFirstColumn ? 1 : 0);
  return {};
}

}  // namespace

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<MemoryFile> writeWorkbook(const std::vector<const Sheet*>& sheets) {
  // The file lives only in memory; the writer reaches it through its descriptor path.
  int fd = memfd_create("workbook", MFD_CLOEXEC);
  if (fd < 0) return Error::failure("workbook: memfd_create failed");
  // Owns the descriptor from here on, so each early return below closes it.
  MemoryFile out(fd);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  lxw_workbook_options options{};
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) return Error::failure("workbook: cannot create");

  lxw_format* body = workbook_add_format(wb);
  format_set_text_wrap(body);
  format_set_align(body, LXW_ALIGN_VERTICAL_TOP);
  lxw_format* header = workbook_add_format(wb);
  format_set_bold(header);
  format_set_font_color(header, kHeaderFontColor);
  format_set_pattern(header, LXW_PATTERN_SOLID);
  format_set_bg_color(header, kHeaderFillColor);

  for (const Sheet* sheet : sheets) {
    if (auto st = writeSheet(wb, *sheet, header, body); !st) {
      // Closing also frees the workbook and its formats, so it is needed on failure too; the
      // sheet's error is the one reported.
      workbook_close(wb);
      return std::move(st).error();
    }
  }
  // The library assembles the file only on close, so the descriptor holds a complete workbook only
  // once this succeeds.
  lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) return writerError("close", e);
  return out;
}

}  // namespace vantrel::app
