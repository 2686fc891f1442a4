// The link conditions: fixed fragments, built once from the role table.
#include "app/link_conditions.h"

#include <algorithm>
#include <vector>

#include "app/link_roles.h"
#include "app/link_store.h"

namespace vantrel::app {

Result<std::string> suspectSourcesJSON(db::Conn& conn) {
  // Driven by the links' covering target key with each target looked up by ID: measured faster
  // than walking the requirements for the ranges of their suspect links.
  TRY_ASSIGN(auto st, conn.prepare("SELECT sl.source_id FROM requirement_links sl CROSS JOIN "
                                   "requirements st ON st.id=sl.target_id WHERE " +
                                   suspectCondition("sl", "st")));
  std::vector<int64_t> ids;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    ids.push_back(st.int64(0));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

const std::string& inSuspectSourcesSQL() {
  static const std::string sql = "r.id IN (SELECT value FROM json_each(?))";
  return sql;
}

const std::string& noUpstreamSQL() {
  static const std::string sql =
      "NOT EXISTS(SELECT 1 FROM requirement_links ul WHERE ul.source_id=r.id AND ul.role='" +
      std::string(kRoleDerives) + "')";
  return sql;
}

const std::string& unverifiedSQL() {
  static const std::string sql =
      "NOT EXISTS(SELECT 1 FROM requirement_links vl WHERE vl.target_id=r.id AND vl.role='" +
      std::string(kRoleVerifies) + "')";
  return sql;
}

const std::string& unlinkedSQL() {
  static const std::string sql =
      "NOT EXISTS(SELECT 1 FROM requirement_links nl WHERE nl.source_id=r.id) AND "
      "NOT EXISTS(SELECT 1 FROM requirement_links nl WHERE nl.target_id=r.id)";
  return sql;
}

std::string linkedSQL(std::string_view linked) {
  if (linked == kLinkedNone) return unlinkedSQL();
  if (linked == kLinkedNoUpstream) return noUpstreamSQL();
  if (linked == kLinkedUnverified) return unverifiedSQL();
  return {};
}

}  // namespace vantrel::app
