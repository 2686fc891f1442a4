// The coverage summary: one pass over the requirements and one over the links, counted in
// memory per type and per domain.
#include "app/trace_summary.h"

#include <algorithm>
#include <map>

#include "app/api.h"
#include "app/app.h"
#include "app/link_roles.h"
#include "app/link_store.h"

namespace vantrel::app {

namespace {

// What the summary needs of one requirement, the link facts filled in by the pass over the links.
struct Covered {
  int64_t id = 0;
  int64_t version = 0;
  bool active = false;
  int64_t type_id = 0;
  int64_t domain_id = 0;
  bool has_upstream = false;  // the source of a derives link
  bool verified = false;      // the target of a verifies link
  bool suspect = false;       // the source of a suspect link
};

template <class Counts>
void add(Counts& to, const TraceGroup& counts) {
  to.total += counts.total;
  to.no_upstream += counts.no_upstream;
  to.unverified += counts.unverified;
  to.suspect += counts.suspect;
}

// The groups of one dictionary in its order, from the counts keyed by its IDs.
Result<std::vector<TraceGroup>> groups(db::Conn& conn, std::string_view table,
                                       const std::map<int64_t, TraceGroup>& counts) {
  std::vector<TraceGroup> out;
  TRY_ASSIGN(auto st,
             conn.prepare("SELECT id,name FROM " + std::string(table) + " ORDER BY sort_order,id"));
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    auto it = counts.find(st.int64(0));
    if (it == counts.end()) continue;
    TraceGroup g = it->second;
    g.id = st.int64(0);
    g.name = st.text(1);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace

Result<TraceSummary> traceSummary(db::Conn& conn) {
  // Every requirement in ID order, so that a link's ends are found by a binary search.
  std::vector<Covered> reqs;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT id,version,status='active',type_id,domain_id FROM "
                                     "requirements ORDER BY id"));
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      reqs.push_back({st.int64(0), st.int64(1), st.int64(2) != 0, st.int64(3), st.int64(4)});
    }
  }
  auto find = [&reqs](int64_t id) -> Covered* {
    auto it = std::lower_bound(reqs.begin(), reqs.end(), id,
                               [](const Covered& q, int64_t v) { return q.id < v; });
    return it != reqs.end() && it->id == id ? &*it : nullptr;
  };
  // One pass over the links marks the facts of their ends, defined as the list filters define
  // them (link_conditions.h): each number links to the list so filtered and must agree with it.
  {
    TRY_ASSIGN(
        auto st,
        conn.prepare("SELECT l.source_id,l.target_id,l.role='" + std::string(kRoleDerives) +
                     "',l.role='" + std::string(kRoleVerifies) + "',CASE WHEN l.role IN (" +
                     trackedRolesSQL() + ") THEN l.reviewed_version END FROM requirement_links l"));
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      Covered* source = find(st.int64(0));
      Covered* target = find(st.int64(1));
      if (source && st.int64(2) != 0) source->has_upstream = true;
      if (target && st.int64(3) != 0) target->verified = true;
      if (source && target && !st.isNull(4) && target->version > st.int64(4)) {
        source->suspect = true;
      }
    }
  }
  TraceSummary out;
  std::map<int64_t, TraceGroup> byType, byDomain;
  for (const Covered& q : reqs) {
    if (!q.active) continue;
    TraceGroup counts;
    counts.total = 1;
    counts.no_upstream = q.has_upstream ? 0 : 1;
    counts.unverified = q.verified ? 0 : 1;
    counts.suspect = q.suspect ? 1 : 0;
    add(byType[q.type_id], counts);
    add(byDomain[q.domain_id], counts);
    add(out, counts);
  }
  TRY_ASSIGN(out.by_type, groups(conn, "requirement_types", byType));
  TRY_ASSIGN(out.by_domain, groups(conn, "functional_domains", byDomain));
  return out;
}

Status traceSummaryHTTP(App& app, http::ResponseWriter& w, http::Request&) {
  TraceSummary out;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(out, traceSummary(*conn));
    tx.rollback();  // nothing was written
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
