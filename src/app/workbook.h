// The four-sheet requirement workbook: the text pieces that fit a cell, and the workbook laid
// out and serialised in memory.
#pragma once

#include <cctz/time_zone.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/dictionaries.h"
#include "app/requirement.h"
#include "app/requirement_export.h"
#include "app/sheet_writer.h"
#include "base/result.h"

namespace vantrel::app {

// UTF-16 code units per cell piece; a workbook cell holds at most 32,767.
inline constexpr size_t kPieceUnits = 30000;

// Cuts `text` into consecutive pieces of at most 30,000 UTF-16 units, never inside a character.
// The empty text gives one empty piece.
std::vector<std::string_view> chunks(std::string_view text);

// Column text of a scope: "所有", "未指定", or the entries' names joined by line feeds.
std::string scopeNames(std::string_view scope, const std::vector<Dict>& entries);

// Lays the requirements out on the four sheets and serialises the workbook into memory.
// `now` is the export time shown on the explanation sheet.
Result<MemoryFile> makeWorkbook(const std::vector<Requirement>& requirements,
                                const cctz::time_zone& zone, const ExportRequest& request,
                                std::chrono::system_clock::time_point now);

}  // namespace vantrel::app
