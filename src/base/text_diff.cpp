// Placeholder: the whole text replaced.
#include "base/text_diff.h"

namespace vantrel::text {

std::vector<DiffSegment> diffText(std::string_view before, std::string_view after) {
  std::vector<DiffSegment> out;
  if (before == after) {
    if (!before.empty()) out.push_back({"kept", std::string(before)});
    return out;
  }
  if (!before.empty()) out.push_back({"deleted", std::string(before)});
  if (!after.empty()) out.push_back({"inserted", std::string(after)});
  return out;
}

}  // namespace vantrel::text
