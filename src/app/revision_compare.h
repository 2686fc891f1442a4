// What changed between two states of one requirement: the short summary kept with each
// revision, and the full comparison with per-section text differences.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <utility>

#include "app/requirement.h"

namespace vantrel::app {

// The `changes` summary of a revision against the one before it.
boost::json::array summarizeChanges(const Requirement& before, const Requirement& after);

// The `fields` and `sections` members of a comparison from `from` to `to`.
boost::json::object compareRequirements(const Requirement& from, const Requirement& to);

// Sets the `fields` and `sections` members of a comparison answer `out` (a revision pair or a
// draft against the current version).
template <class Answer>
void setComparison(Answer& out, const Requirement& from, const Requirement& to) {
  boost::json::object diff = compareRequirements(from, to);
  out.fields = std::move(diff["fields"]);
  out.sections = std::move(diff["sections"]);
}

}  // namespace vantrel::app
