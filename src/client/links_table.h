// The text form of a requirement's trace links: one row per link as seen from that
// requirement, with the suspect marker and the version each tracked link was confirmed against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::client {

// The requirement the links belong to, for the heading and for the current version of the
// incoming tracked links, whose upstream end it is.
struct LinkedRequirement {
  std::string code;
  std::string name;
  int64_t version = 0;
};

// The table for GET /requirements/{id}/links.
Result<std::string> linksTable(std::string_view answer, const LinkedRequirement& self);

}  // namespace vantrel::client
