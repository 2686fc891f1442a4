// The difference between two plain texts as kept, inserted and deleted segments: Chinese,
// Japanese and Korean text compares character by character, other scripts word by word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace vantrel::text {

struct DiffSegment {
  std::string op;  // "kept", "inserted" or "deleted"
  std::string text;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("op", &DiffSegment::op), json::field("text", &DiffSegment::text)};
  }
  bool operator==(const DiffSegment&) const = default;
};

// Segments that spell `before` when the inserted ones are dropped and `after` when the deleted
// ones are; neighbours never share an op, and a deletion comes before the insertion that
// replaces it.
std::vector<DiffSegment> diffText(std::string_view before, std::string_view after);

}  // namespace vantrel::text
