// The baseline comparison: both sides' (id, version) read by ID in one transaction and merged in
// memory; only the requirements that differ are then read by key for their code and name.
#include "app/baseline_compare.h"

#include <algorithm>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/baseline_store.h"
#include "app/requirement_query.h"

namespace vantrel::app {

namespace {

// Column 0 must be the ID and column 1 the version. The rows keep the statement's order, and a
// failing step drops what was read so far. Arguments have to be bound before the call.
Result<std::vector<VersionRow>> readVersions(db::Stmt& st) {
  std::vector<VersionRow> rows;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    rows.push_back({st.int64(0), st.int64(1)});
  }
  return rows;
}

Result<std::vector<VersionRow>> frozenVersions(db::Conn& conn, int64_t baselineId) {
  // The order by ID is required, not cosmetic: diffVersions walks both lists in step and never
  // sorts them.
  TRY_ASSIGN(auto st, conn.prepare("SELECT id,version FROM baseline_items WHERE baseline_id=? "
                                   "ORDER BY id"));
  st.bind(1, baselineId);
  return readVersions(st);
}

// Today's requirements matching the baseline's own filter.
Result<std::vector<VersionRow>> currentVersions(db::Conn& conn, const Filter& filter) {
  // The filter is prepared on the connection that then runs the query, since the keyword hits it
  // may write belong to that connection.
  TRY_ASSIGN(PreparedFilter p, prepareFilter(conn, filter));
  TRY_ASSIGN(auto st, conn.prepare("SELECT r.id,r.version FROM requirements r WHERE " +
                                   p.conditions(HitsUse::kDrive) + " ORDER BY r.id"));
  bindArgs(st, p.where.args);
  return readVersions(st);
}

// Where one side's code, name and status are read: a baseline's items, or today's rows.
struct SideSource {
  std::optional<int64_t> baseline;  // nullopt: today
};

// Fills in the entries of `group` from the side that names them (`to` when it holds the
// requirement, else `from`), in code order.
Status describe(db::Conn& conn, const SideSource& from, const SideSource& to,
                std::vector<CompareEntry>& group) {
  std::vector<CodedEntry> coded;
  coded.reserve(group.size());
  for (CompareEntry& e : group) {
    // Added and changed entries carry a to_version and so show the newer side's name and status;
    // removed ones have only the from side to read.
    const SideSource& side = e.to_version ? to : from;
    TRY_ASSIGN(
        auto st,
        conn.prepare(side.baseline ? "SELECT requirement_code,name,status,domain_sequence FROM "
                                     "baseline_items WHERE id=? AND baseline_id=?"
                                   : "SELECT requirement_code,name,status,domain_sequence FROM "
                                     "requirements WHERE id=?"));
    st.bind(1, e.id);
    // Only the baseline_items text has a second placeholder.
    if (side.baseline) st.bind(2, *side.baseline);
    TRY_ASSIGN(bool row, st.step());
    // The ID was read earlier in the same transaction, so a missing row means inconsistent data;
    // the whole comparison fails rather than answer a blank entry.
    if (!row) return Error::failure("compared requirement " + std::to_string(e.id) + " vanished");
    e.requirement_code = st.text(0);
    e.name = st.text(1);
    e.status = st.text(2);
    coded.push_back({std::move(e), st.int64(3)});
  }
  sortInCodeOrder(coded);
  // The entries were moved out above, so the emptied shells are dropped before the sorted ones
  // return.
  group.clear();
  for (CodedEntry& c : coded) group.push_back(std::move(c.entry));
  return {};
}

}  // namespace

// A linear merge that needs both lists ascending by ID without duplicates. With from = (1,v2)
// (2,v1) (4,v3) and to = (2,v1) (4,v5) (7,v1), 1 is removed, 2 unchanged, 4 changed from 3 to 5,
// and 7 added once `from` is used up.
void diffVersions(const std::vector<VersionRow>& from, const std::vector<VersionRow>& to,
                  BaselineComparison& out) {
  size_t i = 0, j = 0;
  while (i < from.size() || j < to.size()) {
    // The end-of-list tests come first so that neither index is read past its end.
    if (j == to.size() || (i < from.size() && from[i].id < to[j].id)) {
      out.removed.push_back({from[i].id, {}, {}, {}, from[i].version, std::nullopt});
      ++i;
    } else if (i == from.size() || to[j].id < from[i].id) {
      out.added.push_back({to[j].id, {}, {}, {}, std::nullopt, to[j].version});
      ++j;
    } else {
      if (from[i].version != to[j].version) {
        out.changed.push_back({to[j].id, {}, {}, {}, from[i].version, to[j].version});
      } else {
        // Counted without an entry, so describe never queries it. This count adds to what `out`
        // holds, so `out` must start fresh.
        ++out.counts.unchanged;
      }
      ++i;
      ++j;
    }
  }
  out.counts.added = static_cast<int64_t>(out.added.size());
  out.counts.removed = static_cast<int64_t>(out.removed.size());
  out.counts.changed = static_cast<int64_t>(out.changed.size());
}

void sortInCodeOrder(std::vector<CodedEntry>& entries) {
  auto prefix = [](const CodedEntry& c) {
    std::string_view code = c.entry.requirement_code;
    size_t end = code.find_last_not_of("0123456789");
    // SYSTEM-10000 gives "SYSTEM-"; a code that is empty or all digits gives an empty prefix.
    return code.substr(0, end == std::string_view::npos ? 0 : end + 1);
  };
  std::sort(entries.begin(), entries.end(), [&](const CodedEntry& a, const CodedEntry& b) {
    return std::tuple(prefix(a), a.domain_sequence, a.entry.id) <
           std::tuple(prefix(b), b.domain_sequence, b.entry.id);
  });
}

Status baselineCompareHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  std::optional<int64_t> with;
  // An absent or empty parameter means today, like "current"; 0, -3 or abc is refused before a
  // connection is taken.
  if (auto value = r.query("with"); value && !value->empty() && *value != kCompareCurrent) {
    auto n = parseInt64(*value);
    if (!n || *n < 1) return validationError(std::string(kMsgCompareWith));
    with = *n;
  }
  BaselineComparison out;
  {
    auto conn = app.db().acquire();
    // One transaction covers the version lists and the later lookups, so a concurrent save cannot
    // pair a version with another version's name.
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(Baseline from, readBaseline(*conn, id));
    out.from = {from.id, from.name};
    TRY_ASSIGN(std::vector<VersionRow> fromRows, frozenVersions(*conn, from.id));
    std::vector<VersionRow> toRows;
    if (with) {
      TRY_ASSIGN(Baseline to, readBaseline(*conn, *with));
      out.to = {to.id, to.name};
      TRY_ASSIGN(toRows, frozenVersions(*conn, to.id));
    } else {
      out.to = {std::nullopt, std::string(kCompareCurrent)};
      // Today's side reuses the baseline's stored filter, so a requirement that still exists but
      // no longer matches it counts as removed.
      TRY_ASSIGN(Filter filter, storedFilter(from));
      TRY_ASSIGN(toRows, currentVersions(*conn, filter));
    }
    diffVersions(fromRows, toRows, out);
    // An empty `with` sends describe to the live requirements table.
    const SideSource fromSide{from.id}, toSide{with};
    for (auto* group : {&out.added, &out.removed, &out.changed}) {
      TRY(describe(*conn, fromSide, toSide, *group));
    }
    tx.rollback();  // only the connection's own hits were written
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
