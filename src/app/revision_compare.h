// What changed between two states of one requirement: the short summary kept with each
// revision, and the full comparison with per-section text differences.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "app/requirement.h"

namespace vantrel::app {

// The `changes` summary of a revision against the one before it.
boost::json::array summarizeChanges(const Requirement& before, const Requirement& after);

// The `fields` and `sections` members of a comparison from `from` to `to`.
boost::json::object compareRequirements(const Requirement& from, const Requirement& to);

}  // namespace vantrel::app
