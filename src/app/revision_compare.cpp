// Placeholder until the comparison lands: nothing is reported as changed.
#include "app/revision_compare.h"

namespace vantrel::app {

boost::json::array summarizeChanges(const Requirement&, const Requirement&) {
  return {};
}

boost::json::object compareRequirements(const Requirement&, const Requirement&) {
  return {{"fields", boost::json::array()}, {"sections", boost::json::array()}};
}

}  // namespace vantrel::app
