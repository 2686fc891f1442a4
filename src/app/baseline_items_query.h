// The requirements of a baseline as the list shows them: the list's filter and sort evaluated on
// the frozen data (the scalars in baseline_items, the list-valued members in frozen_refs, the
// keyword on the frozen texts); suspect and linked read today's links, which have no versions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/requirement_query.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

// The frozen copies of the list-valued members; the section texts of a frozen version are the
// live ones while it is current, else the keyword hits gathered from its revision.
const FilterTables& frozenTables();

// Whether `text` contains `keyword` as the list's LIKE matches it: ASCII letters without case,
// every other character exact.
bool likeContains(std::string_view text, std::string_view keyword);

struct FrozenItem {
  int64_t id = 0;
  int64_t version = 0;
};

struct FrozenPage {
  std::vector<FrozenItem> items;
  int64_t total = 0;
};

// One page of the baseline's frozen requirements matching `f`, in its order, and the number of
// all matches. Sort checks come before the filter checks, as in the list.
// REQUIRES: a transaction is open on `conn`, so that the page and the total agree.
Result<FrozenPage> queryBaselineItems(db::Conn& conn, int64_t baselineId, int64_t limit,
                                      int64_t offset, const Filter& f);

}  // namespace vantrel::app
