// Opening a workbook the service wrote with openpyxl, an independent reader, so that a file a
// spreadsheet program would reject cannot pass.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "support/process.h"

namespace testing_support {

// Runs the Python `script` with the workbook's path as sys.argv[1]; nullopt when python3 has
// no openpyxl (the caller skips).
inline std::optional<RunResult> runOpenpyxl(const std::string& workbook,
                                            const std::string& script) {
  const char* python = "/usr/bin/python3";
  if (runProgram({python, "-c", "import openpyxl"}).exitCode != 0) return std::nullopt;
  TempDir dir;
  const std::string path = dir.path() + "/workbook.xlsx";
  {
    std::ofstream out(path, std::ios::binary);
    out << workbook;
  }
  return runProgram({python, "-c", script, path});
}

}  // namespace testing_support
