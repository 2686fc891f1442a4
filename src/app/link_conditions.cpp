// The link conditions: fixed fragments, built once from the role table.
#include "app/link_conditions.h"

#include "app/link_roles.h"
#include "app/link_store.h"

namespace vantrel::app {

const std::string& hasSuspectLinkSQL() {
  // The set of sources is built once per statement by one pass over the links: far cheaper than
  // probing every requirement's links, since suspect links are few.
  static const std::string sql =
      "r.id IN (SELECT sl.source_id FROM requirement_links sl JOIN requirements st ON "
      "st.id=sl.target_id WHERE " +
      suspectCondition("sl", "st") + ")";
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
