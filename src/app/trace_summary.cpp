// The coverage summary: one pass over the active requirements, counted per type and domain
// pair, then added up.
#include "app/trace_summary.h"

#include <map>

#include "app/api.h"
#include "app/app.h"
#include "app/link_conditions.h"

namespace vantrel::app {

namespace {

void add(TraceGroup& to, const TraceGroup& counts) {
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
  TRY_ASSIGN(auto st, conn.prepare("SELECT r.type_id,r.domain_id,COUNT(*),SUM(" + noUpstreamSQL() +
                                   "),SUM(" + unverifiedSQL() + "),SUM(" + hasSuspectLinkSQL() +
                                   ") FROM requirements r WHERE r.status='active' "
                                   "GROUP BY r.type_id,r.domain_id"));
  TraceSummary out;
  std::map<int64_t, TraceGroup> byType, byDomain;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    TraceGroup counts;
    counts.total = st.int64(2);
    counts.no_upstream = st.int64(3);
    counts.unverified = st.int64(4);
    counts.suspect = st.int64(5);
    add(byType[st.int64(0)], counts);
    add(byDomain[st.int64(1)], counts);
    out.total += counts.total;
    out.no_upstream += counts.no_upstream;
    out.unverified += counts.unverified;
    out.suspect += counts.suspect;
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
