// The baseline comparison: both sides read by ID in one transaction, merged in memory.
#include "app/baseline_compare.h"

#include <algorithm>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/baseline_store.h"
#include "app/requirement_query.h"

namespace vantrel::app {

namespace {

constexpr std::string_view kSideColumns =
    "r.id,r.version,r.requirement_code,r.name,r.status,r.domain_sequence";

Result<std::vector<SideRow>> readSide(db::Stmt& st) {
  std::vector<SideRow> rows;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    rows.push_back(
        SideRow{st.int64(0), st.int64(1), st.text(2), st.text(3), st.text(4), st.int64(5)});
  }
  return rows;
}

Result<std::vector<SideRow>> frozenSide(db::Conn& conn, int64_t baselineId) {
  TRY_ASSIGN(auto st, conn.prepare("SELECT " + std::string(kSideColumns) +
                                   " FROM baseline_items r WHERE r.baseline_id=? ORDER BY r.id"));
  st.bind(1, baselineId);
  return readSide(st);
}

// Today's requirements matching the baseline's own filter.
Result<std::vector<SideRow>> currentSide(db::Conn& conn, const Filter& filter) {
  TRY_ASSIGN(PreparedFilter p, prepareFilter(conn, filter));
  TRY_ASSIGN(auto st,
             conn.prepare("SELECT " + std::string(kSideColumns) + " FROM requirements r WHERE " +
                          p.conditions(HitsUse::kDrive) + " ORDER BY r.id"));
  bindArgs(st, p.where.args);
  return readSide(st);
}

// The list's code order: the code without its trailing digits, the sequence, the ID.
struct CodeKey {
  std::string_view prefix;
  int64_t sequence;
  int64_t id;
  auto operator<=>(const CodeKey&) const = default;
};

CodeKey codeKey(const SideRow& row) {
  std::string_view code = row.requirement_code;
  size_t end = code.find_last_not_of("0123456789");
  return {code.substr(0, end == std::string_view::npos ? 0 : end + 1), row.domain_sequence, row.id};
}

CompareEntry entry(const SideRow* from, const SideRow* to) {
  const SideRow& named = to ? *to : *from;
  CompareEntry e{named.id, named.requirement_code, named.name, named.status, {}, {}};
  if (from) e.from_version = from->version;
  if (to) e.to_version = to->version;
  return e;
}

// The group's entries in code order, sorted through their keys.
void sortByCode(std::vector<std::pair<CodeKey, CompareEntry>>& keyed,
                std::vector<CompareEntry>& out) {
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  out.reserve(keyed.size());
  for (auto& [key, e] : keyed) out.push_back(std::move(e));
}

}  // namespace

void compareSides(const std::vector<SideRow>& from, const std::vector<SideRow>& to,
                  BaselineComparison& out) {
  std::vector<std::pair<CodeKey, CompareEntry>> added, removed, changed;
  size_t i = 0, j = 0;
  while (i < from.size() || j < to.size()) {
    if (j == to.size() || (i < from.size() && from[i].id < to[j].id)) {
      removed.emplace_back(codeKey(from[i]), entry(&from[i], nullptr));
      ++i;
    } else if (i == from.size() || to[j].id < from[i].id) {
      added.emplace_back(codeKey(to[j]), entry(nullptr, &to[j]));
      ++j;
    } else {
      if (from[i].version != to[j].version) {
        changed.emplace_back(codeKey(to[j]), entry(&from[i], &to[j]));
      } else {
        ++out.counts.unchanged;
      }
      ++i;
      ++j;
    }
  }
  out.counts.added = static_cast<int64_t>(added.size());
  out.counts.removed = static_cast<int64_t>(removed.size());
  out.counts.changed = static_cast<int64_t>(changed.size());
  sortByCode(added, out.added);
  sortByCode(removed, out.removed);
  sortByCode(changed, out.changed);
}

Status baselineCompareHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  std::optional<int64_t> with;
  if (auto value = r.query("with"); value && !value->empty() && *value != kCompareCurrent) {
    auto n = parseInt64(*value);
    if (!n || *n < 1) return validationError(std::string(kMsgCompareWith));
    with = *n;
  }
  BaselineComparison out;
  std::vector<SideRow> fromRows, toRows;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(Baseline from, readBaseline(*conn, id));
    out.from = {from.id, from.name};
    TRY_ASSIGN(fromRows, frozenSide(*conn, from.id));
    if (with) {
      TRY_ASSIGN(Baseline to, readBaseline(*conn, *with));
      out.to = {to.id, to.name};
      TRY_ASSIGN(toRows, frozenSide(*conn, to.id));
    } else {
      out.to = {std::nullopt, std::string(kCompareCurrent)};
      TRY_ASSIGN(Filter filter, storedFilter(from));
      TRY_ASSIGN(toRows, currentSide(*conn, filter));
    }
    tx.rollback();  // only the connection's own hits were written
  }
  compareSides(fromRows, toRows, out);
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
