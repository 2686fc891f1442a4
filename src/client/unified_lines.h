// A section's text difference shown as diff -u shows files: the service's kept, inserted and
// deleted segments are put back into the old and the new lines, and the changed lines are
// printed in hunks with a few unchanged lines around them.
#pragma once

#include <string>
#include <vector>

#include "base/text_diff.h"

namespace vantrel::client {

struct DiffLine {
  char mark = ' ';  // ' ' unchanged, '-' only in the old text, '+' only in the new
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

// Every line of both texts, in order: a line touched by an insertion or deletion is shown
// removed and added again, lines the segments leave alone are unchanged.
std::vector<DiffLine> linesOfSegments(const std::vector<text::DiffSegment>& segments);

// The changed lines in hunks headed "@@ -a,b +c,d @@", with up to `context` unchanged lines
// before and after each change; "" when nothing changed.
std::string unifiedHunks(const std::vector<DiffLine>& lines, size_t context = 3);

}  // namespace vantrel::client
