// Reading back a workbook the service wrote: its sheet names and every cell's text, found by
// opening the file as a ZIP archive and reading its sheet XML, so that a test compares what
// a spreadsheet program would show.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The cells of one workbook: sheet name → cell reference → text.
struct Workbook {
  std::vector<std::string> sheetNames;
  std::map<std::string, std::map<std::string, std::string>> cells;
  std::map<std::string, std::string> sheetXml;  // by sheet name
  std::string styles;
  // The text of cell `ref` ("" when empty, "<no sheet>" when the sheet is missing).
  std::string cell(const std::string& sheet, const std::string& ref) const;
  // The number of rows that hold a cell.
  size_t rows(const std::string& sheet) const;
};

// The workbook in `bytes`; nullopt when they are no ZIP archive. Shared strings are resolved;
// a cell without a value reads "".
std::optional<Workbook> openWorkbook(const std::string& bytes);

}  // namespace testing_support
