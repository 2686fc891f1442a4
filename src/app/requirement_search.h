// The keyword index of the requirements: a trigram index over each requirement's code, name and
// section text that answers the keyword filter without reading every requirement. It lives in
// the main database beside the tables it indexes but outside the schema version: older
// releases open the database unchanged and their writes keep it correct through its triggers.
//
// Triggers never index: before a write changes what a requirement's text was, they take the
// requirement out of the index and mark it; the marked requirements are indexed again by
// refreshRequirementSearch at the end of every write of this program, and by
// prepareRequirementSearch for writes of programs that do not (older releases, other tools).
// While any requirement is marked, the index gives no answers and the LIKE filter runs instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

// Creates the index, its triggers and the sort-order indexes when missing (indexing every
// stored requirement), then indexes the marked requirements, in one transaction; then gives
// the connection the objects that collectSearchHits uses.
// REQUIRES: no transaction is open on `conn`.
Status prepareRequirementSearch(db::Conn& conn);

// Indexes the requirements marked by the writes of the open transaction.
// REQUIRES: inside the writing transaction, before its commit.
Status refreshRequirementSearch(db::Conn& conn);

// Where a keyword is searched: code, name and section text (the list), or code and name only
// (the pickers).
enum class SearchScope { kAll, kCodeAndName };

// Collects the IDs of the requirements whose text contains `keyword` (trimmed, not empty), with
// the meaning of the LIKE filter (ASCII letters without case, every other character exact),
// into the hits table of the connection (kSearchHitsCondition reads it). Returns the number of
// hits, or nullopt when the index cannot answer: index missing or marked requirements pending,
// a one-character keyword (two for kCodeAndName), or a keyword holding control characters, invalid
// UTF-8 or code points that the database reads as U+FFFD, or a connection that did not prepare the
// index. The caller then runs the LIKE filter.
Result<std::optional<int64_t>> collectSearchHits(db::Conn& conn, std::string_view keyword,
                                                 SearchScope scope);

// The hits as a condition: one that drives a statement (each hit looked up), and one that only
// filters the rows an index walk reaches (the + keeps SQLite from looking hits up with it).
inline constexpr std::string_view kSearchHitsCondition =
    "r.id IN (SELECT id FROM temp.requirement_search_hits)";
inline constexpr std::string_view kSearchHitsFilter =
    "+r.id IN (SELECT id FROM temp.requirement_search_hits)";

// The index that holds the requirements in the order of a sort field ("requirement_code",
// "name", "created_at"; empty means the code), created by prepareRequirementSearch.
std::string_view sortIndexName(std::string_view sortBy);

}  // namespace vantrel::app
