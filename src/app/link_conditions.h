// The list filter's conditions on a requirement `r` for the trace filters. The coverage summary
// counts the same facts in one pass in memory (trace_summary.cpp); a number on it links to the
// list filtered by these, so the two definitions must stay the same.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

inline constexpr std::string_view kLinkedNone = "none";
inline constexpr std::string_view kLinkedNoUpstream = "no_upstream";
inline constexpr std::string_view kLinkedUnverified = "unverified";

// The sources of suspect tracked links, a JSON array of IDs gathered in one pass over the links.
Result<std::string> suspectSourcesJSON(db::Conn& conn);
// `r` is in the JSON array of IDs bound to the parameter at this place (suspectSourcesJSON's).
const std::string& inSuspectSourcesSQL();
// `r` has no outgoing derives link.
const std::string& noUpstreamSQL();
// `r` has no incoming verifies link.
const std::string& unverifiedSQL();
// `r` has no link of any role at either end.
const std::string& unlinkedSQL();

// The condition of a `linked` filter value; empty for an unknown one.
std::string linkedSQL(std::string_view linked);

}  // namespace vantrel::app
