// The text form of a comparison of two revisions, read like diff -u: each changed field with
// its old and new value, then each changed section with a line saying what happened to it
// and its text difference in hunks.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel::client {

// The text for an answer of GET /requirements/{id}/compare.
Result<std::string> compareText(std::string_view answer);

}  // namespace vantrel::client
