// The links table: the checks of a new link, the three changes with their events, and the
// links of one requirement with the suspect state computed from the upstream's version.
#include "app/link_store.h"

#include <algorithm>

#include "app/api.h"
#include "app/link_roles.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

// Keeps trace links as rows pointing from a source to a target requirement and logs each change
// once per end. Creating, deleting and reviewing run on the caller's connection, so link and
// events stand or fall with the caller's transaction. The suspect state is never stored: reads
// compare the target's version with reviewed_version, and a review only brings reviewed_version up
// to date. The SQL role lists and sort order are built from kLinkRoles, so queries and checks
// follow the same table.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS requirement_links("
    "id INTEGER PRIMARY KEY,"
    "role TEXT NOT NULL,source_id INTEGER NOT NULL,target_id INTEGER NOT NULL,"
    "created_at TEXT NOT NULL,created_by TEXT NOT NULL DEFAULT '',"
    "reviewed_version INTEGER,reviewed_at TEXT,reviewed_by TEXT NOT NULL DEFAULT '',"
    // The second key is unique because the first is; its order finds a target's links and,
    // within them, those reviewed before a version (the suspect ones) by a range.
    "UNIQUE(source_id,target_id,role),UNIQUE(target_id,reviewed_version,source_id,role));"
    "CREATE TABLE IF NOT EXISTS requirement_link_events("
    "id INTEGER PRIMARY KEY,requirement_id INTEGER NOT NULL,"
    "at TEXT NOT NULL,actor TEXT NOT NULL DEFAULT '',version INTEGER NOT NULL,"
    "action TEXT NOT NULL,"
    "link_id INTEGER NOT NULL,role TEXT NOT NULL,direction TEXT NOT NULL,"
    "other_id INTEGER NOT NULL,other_code TEXT NOT NULL,other_name TEXT NOT NULL,"
    "UNIQUE(requirement_id,id))";

// The member pointer lets one loop serve both flags; for tracked it gives 'derives','verifies'.
// Values are quoted but not escaped, so a role value must not contain a single quote.
std::string rolesWhere(bool LinkRole::*flag) {
  std::string out;
  for (const LinkRole& role : kLinkRoles) {
    if (!(role.*flag)) continue;
    if (!out.empty()) out += ",";
    out += "'" + std::string(role.value) + "'";
  }
  return out;
}

// The role's place in the table, as an SQL expression over `l`.
std::string roleOrder() {
  // Derives maps to 0, verifies to 1 and relates to 2, the same numbers linkRoleIndex gives; the
  // merge in requirementLinks relies on that match.
  std::string out = "CASE l.role";
  for (size_t i = 0; i < kLinkRoles.size(); ++i) {
    out += " WHEN '" + std::string(kLinkRoles[i].value) + "' THEN " + std::to_string(i);
  }
  return out + " ELSE " + std::to_string(kLinkRoles.size()) + " END";
}

// The columns of a Link read from the point of view of `?1`: l the link, o the other end, t the
// target.
std::string linkSelect() {
  // The target is joined separately from the other end because the suspect state depends on the
  // target's version even when the link is seen from the target and `o` is the source. Callers
  // append their WHERE directly, so the trailing space matters.
  return "SELECT l.id,l.role,CASE WHEN l.source_id=?1 THEN 'outgoing' ELSE 'incoming' END,"
         "o.id,o.requirement_code,o.name,o.status,o.version," +
         suspectCondition("l", "t") +
         ",l.reviewed_version,l.reviewed_at,l.reviewed_by,l.created_at,l.created_by "
         "FROM requirement_links l "
         "JOIN requirements o ON o.id=CASE WHEN l.source_id=?1 THEN l.target_id ELSE l.source_id "
         "END JOIN requirements t ON t.id=l.target_id ";
}

// Reads by position, so the indexes must follow linkSelect's column order; a column inserted there
// shifts all those after it.
Link readLink(const db::Stmt& st) {
  Link k;
  k.id = st.int64(0);
  k.role = st.text(1);
  k.direction = st.text(2);
  k.other = {st.int64(3), st.text(4), st.text(5), st.text(6), st.int64(7)};
  k.suspect = st.int64(8) != 0;
  k.reviewed_version = st.optionalInt64(9);
  k.reviewed_at = st.optionalText(10);
  k.reviewed_by = st.text(11);
  k.created_at = st.text(12);
  k.created_by = st.text(13);
  return k;
}

struct LinkRow {
  std::string role;
  int64_t source_id = 0;
  int64_t target_id = 0;
};

// The link when it touches `id`; 404 otherwise.
Result<LinkRow> touchingLink(db::Conn& conn, int64_t id, int64_t linkId) {
  // A requirement that does not exist ends here with the query's error, before the link is looked
  // up.
  TRY(conn.queryInt64("SELECT 1 FROM requirements WHERE id=?", id));
  TRY_ASSIGN(auto st, conn.prepare("SELECT role,source_id,target_id FROM requirement_links "
                                   "WHERE id=? AND (source_id=? OR target_id=?)"));
  st.bindAll(linkId, id, id);
  TRY_ASSIGN(bool row, st.step());
  if (!row) return notFoundError();
  return LinkRow{st.text(0), st.int64(1), st.int64(2)};
}

// One event row on end `self` of the link whose other end is `other`.
Status writeEvent(db::Conn& conn, const std::string& at, std::string_view actor,
                  std::string_view action, int64_t linkId, std::string_view role,
                  std::string_view direction, int64_t self, int64_t other) {
  // The SELECT pairs the two ends as one row, copying the other end's code and name as they are
  // now, so later renames leave the event unchanged. The version stored is that of `self`. If
  // either requirement is missing, no row is selected and none is inserted.
  TRY(conn.exec(
      "INSERT INTO requirement_link_events(requirement_id,at,actor,version,action,link_id,role,"
      "direction,other_id,other_code,other_name) "
      "SELECT s.id,?,?,s.version,?,?,?,?,o.id,o.requirement_code,o.name "
      "FROM requirements s,requirements o WHERE s.id=? AND o.id=?",
      at, actor, action, linkId, role, direction, self, other));
  return {};
}

// The events of a change on both ends.
Status writeEvents(db::Conn& conn, std::string_view actor, std::string_view action, int64_t linkId,
                   const LinkRow& link) {
  // Taken once so that both ends' events carry the same time.
  const std::string at = timeutil::timestamp();
  TRY(writeEvent(conn, at, actor, action, linkId, link.role, kLinkOutgoing, link.source_id,
                 link.target_id));
  return writeEvent(conn, at, actor, action, linkId, link.role, kLinkIncoming, link.target_id,
                    link.source_id);
}

}  // namespace

const std::string& trackedRolesSQL() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string roles = rolesWhere(&LinkRole::tracked);
  return roles;
}

const std::string& directionalRolesSQL() {
  static const std::string roles = rolesWhere(&LinkRole::directional);
  return roles;
}

// With reviewed_version 3 and target version 5 the link is suspect; after a review at 5, 5>5 is
// false. An untracked role gives 0 even with a NULL reviewed_version, since false AND NULL is
// false in SQL. Both arguments go into the SQL as they are and must be table aliases.
std::string suspectCondition(std::string_view l, std::string_view t) {
  const std::string L(l), T(t);
  return "(" + L + ".role IN (" + trackedRolesSQL() + ") AND " + T + ".version>" + L +
         ".reviewed_version)";
}

// IF NOT EXISTS makes repeated runs harmless, but also means that an edited column list does not
// reach a database that already has the tables.
Status prepareLinks(db::Conn& conn) {
  return conn.execScript(kSchema);
}

Result<std::vector<Link>> requirementLinks(db::Conn& conn, int64_t id) {
  TRY(conn.queryInt64("SELECT 1 FROM requirements WHERE id=?", id));
  // Two arms so that each end is found through its own unique index.
  std::vector<Link> out;
  // No link shows up in both arms, because createLink refuses a link from a requirement to itself.
  for (const char* arm : {"WHERE l.source_id=?1", "WHERE l.target_id=?1"}) {
    // Stripping the trailing digits groups codes by prefix (AB-12 becomes AB-); domain_sequence
    // then orders within the group, and the id settles ties.
    TRY_ASSIGN(auto st,
               conn.prepare(linkSelect() + arm + " ORDER BY " + roleOrder() +
                            ",rtrim(o.requirement_code,'0123456789'),o.domain_sequence,o.id"));
    st.bind(1, id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      out.push_back(readLink(st));
    }
  }
  // Each arm is in order; merging them by role keeps outgoing before incoming.
  std::stable_sort(out.begin(), out.end(), [](const Link& a, const Link& b) {
    // Outgoing derives and relates followed by incoming derives become outgoing derives, incoming
    // derives, relates. An unstable sort could mix the directions within a role.
    return linkRoleIndex(a.role) < linkRoleIndex(b.role);
  });
  return out;
}

Result<Link> linkSeenFrom(db::Conn& conn, int64_t id, int64_t linkId) {
  // Needed before the query below, which selects by link id alone and would report "incoming" for
  // a requirement that is not an end of the link.
  TRY(touchingLink(conn, id, linkId));
  TRY_ASSIGN(auto st, conn.prepare(linkSelect() + "WHERE l.id=?2"));
  st.bindAll(id, linkId);
  TRY_ASSIGN(bool row, st.step());
  if (!row) return notFoundError();
  return readLink(st);
}

Result<int64_t> createLink(db::Conn& conn, int64_t sourceId, std::string_view role,
                           int64_t targetId, std::string_view actor) {
  TRY(conn.queryInt64("SELECT 1 FROM requirements WHERE id=?", sourceId));
  if (sourceId == targetId) return validationError(std::string(kMsgLinkSelf));
  const LinkRole* kind = findLinkRole(role);
  if (!kind) return validationError(std::string(kMsgLinkRole));
  // The version is kept for reviewed_version below. A missing target is a validation error, as it
  // comes from the submitted values; other database errors pass through unchanged.
  auto targetVersion = conn.queryInt64("SELECT version FROM requirements WHERE id=?", targetId);
  if (!targetVersion) {
    if (targetVersion.error().isNoRows()) return validationError(std::string(kMsgLinkTarget));
    return std::move(targetVersion).error();
  }
  // The reversed pair counts only for roles without direction: relates 1 to 2 blocks relates 2 to
  // 1. A reversed directional link is left to the cycle check.
  TRY_ASSIGN(
      int64_t same,
      conn.queryInt64("SELECT COUNT(*) FROM requirement_links WHERE role=? AND "
                      "((source_id=? AND target_id=?) OR (?=0 AND source_id=? AND "
                      "target_id=?))",
                      role, sourceId, targetId, kind->directional ? 1 : 0, targetId, sourceId));
  if (same > 0) return conflictError(std::string(kMsgLinkExists));
  // With 1 to 2 and 2 to 3 stored, adding 3 to 1 starts at 1, reaches 2 and 3, and is refused. All
  // directional roles are followed together, so a cycle mixing derives and verifies is found too.
  // UNION drops repeated nodes, which ends the recursion even if the stored links already contain
  // a cycle.
  if (kind->directional) {
    // The new link closes a cycle when following directional links upwards from the target
    // reaches the source.
    TRY_ASSIGN(int64_t cycle,
               conn.queryInt64("WITH RECURSIVE up(n) AS (SELECT ?1 UNION SELECT l.target_id "
                               "FROM requirement_links l JOIN up ON l.source_id=up.n WHERE "
                               "l.role IN (" +
                                   directionalRolesSQL() +
                                   ")) SELECT COUNT(*) FROM (SELECT 1 FROM up WHERE n=?2 LIMIT 1)",
                               targetId, sourceId));
    if (cycle > 0) return validationError(std::string(kMsgLinkCycle));
  }
  // A tracked link starts out reviewed at the target's current version, so it turns suspect only
  // once the target has a newer one. Other roles keep NULL in both columns.
  std::optional<int64_t> reviewed;
  std::optional<std::string> reviewedAt;
  const std::string now = timeutil::timestamp();
  if (kind->tracked) {
    reviewed = *targetVersion;
    reviewedAt = now;
  }
  TRY(
      conn.exec("INSERT INTO requirement_links(role,source_id,target_id,created_at,created_by,"
                "reviewed_version,reviewed_at,reviewed_by) VALUES(?,?,?,?,?,?,?,?)",
                role, sourceId, targetId, now, actor, reviewed, reviewedAt, actor));
  // Must be read before writeEvents, whose own inserts on this connection replace the last row id.
  const int64_t linkId = conn.lastInsertRowid();
  TRY(writeEvents(conn, actor, kLinkAdded, linkId, LinkRow{std::string(role), sourceId, targetId}));
  return linkId;
}

Status deleteLink(db::Conn& conn, int64_t id, int64_t linkId, std::string_view actor) {
  TRY_ASSIGN(LinkRow link, touchingLink(conn, id, linkId));
  // The events take the role and both ends from the copy in `link`; no foreign key ties them to
  // the link row, so they outlast it.
  TRY(writeEvents(conn, actor, kLinkRemoved, linkId, link));
  TRY(conn.exec("DELETE FROM requirement_links WHERE id=?", linkId));
  return {};
}

Status reviewLink(db::Conn& conn, int64_t id, int64_t linkId, std::string_view actor) {
  TRY_ASSIGN(LinkRow link, touchingLink(conn, id, linkId));
  const LinkRole* kind = findLinkRole(link.role);
  // Untracked links have no reviewed version to bring forward.
  if (!kind || !kind->tracked) return validationError(std::string(kMsgLinkNoReview));
  // The subquery reads the version through the row's own target_id, so a review gives the same
  // result from either end.
  TRY(
      conn.exec("UPDATE requirement_links SET reviewed_version=(SELECT version FROM requirements "
                "WHERE id=target_id),reviewed_at=?,reviewed_by=? WHERE id=?",
                timeutil::timestamp(), actor, linkId));
  return writeEvents(conn, actor, kLinkReviewed, linkId, link);
}

}  // namespace vantrel::app
