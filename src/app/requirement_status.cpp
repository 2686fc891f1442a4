// Changing a requirement's status: a version check, then the update that raises the version
// and its revision, in one transaction.
#include "app/requirement_status.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_input.h"
#include "app/revision_store.h"
#include "base/json_record.h"
#include "base/time.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgBadStatus = "状态不正确";
inline constexpr std::string_view kMsgStatusConflict = "需求不存在或已被更新，请刷新后重试";

namespace {

// Request body of a status change; `version` is the one the client expects the stored row to have.
struct StatusChange {
  std::string status;
  int64_t version = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("status", &StatusChange::status),
                      json::field("version", &StatusChange::version)};
  }
};

}  // namespace

Status statusHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  StatusChange change;
  TRY(decode(w, r, change));
  // Matched exactly and before a connection is leased, so a bad value costs no database work.
  if (change.status != kStatusActive && change.status != kStatusInactive) {
    return validationError(std::string(kMsgBadStatus));
  }
  auto lease = app.db().acquire();
  db::Conn& conn = *lease;
  // The change and its revision commit together.
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  // Counts 1 only when id and version both match: with version 7 stored, a request carrying 6
  // counts 0 and conflicts, just like an unknown id.
  TRY_ASSIGN(int64_t current, conn.queryInt64("SELECT COUNT(*) FROM requirements WHERE id=? AND "
                                              "version=?",
                                              id, change.version));
  if (current != 1) return conflictError(std::string(kMsgStatusConflict));
  // Must precede the UPDATE, while the row still holds its old status and version.
  TRY(recordFirstKnown(conn, id));
  // Setting the status it already has still raises the version. None of these columns fires the
  // search index triggers, so no index refresh is needed before the commit.
  TRY(conn.exec("UPDATE requirements SET status=?,version=version+1,updated_at=? WHERE id=?",
                change.status, timeutil::timestamp(), id));
  TRY(recordRevision(conn, id, kRevisionStatus, "", std::nullopt));
  TRY(tx.commit());
  // Sent only after the commit succeeded.
  jsonResponse(w, 200, boost::json::value({{"ok", true}}));
  return {};
}

}  // namespace vantrel::app
