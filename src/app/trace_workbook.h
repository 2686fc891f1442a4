// The trace workbook: the link list and the matrix of upstream rows by downstream columns,
// laid out and serialised in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/sheet_writer.h"
#include "base/result.h"

namespace vantrel::app {

// One end of a link as the workbook shows it.
struct TraceEnd {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  int64_t domain_sequence = 0;  // the code's number, which orders codes as the list does
};

// One link with both ends, read for the workbook.
struct TraceRow {
  int64_t id = 0;
  std::string role;
  TraceEnd downstream;  // the link's source
  TraceEnd upstream;    // the link's target
  int64_t upstream_version = 0;
  std::optional<int64_t> reviewed_version;
  bool suspect = false;  // as the link store computes it
};

// Orders the rows by downstream code, role (table order), upstream code and link id; codes go
// as in the requirement list: prefix, then the sequence as a number (SYSTEM-9999, SYSTEM-10000).
void sortTraceRows(std::vector<TraceRow>& rows);

// The ends of the matrix: upstream requirements (rows) and downstream ones (columns), each in
// code order as sortTraceRows orders codes.
struct TraceAxes {
  std::vector<TraceEnd> upstream;
  std::vector<TraceEnd> downstream;
};
TraceAxes traceAxes(const std::vector<TraceRow>& rows);

// Lays out the sorted rows on the sheets "追溯关系" and "追溯矩阵".
Result<MemoryFile> makeTraceWorkbook(const std::vector<TraceRow>& rows, const TraceAxes& axes);

}  // namespace vantrel::app
