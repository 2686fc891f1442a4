// Changing a requirement's status: one conditional update that also raises the version.
#include "app/requirement_status.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_input.h"
#include "base/json_record.h"
#include "base/time.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgBadStatus = "状态不正确";
inline constexpr std::string_view kMsgStatusConflict = "需求不存在或已被更新，请刷新后重试";

namespace {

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
  if (change.status != kStatusActive && change.status != kStatusInactive) {
    return validationError(std::string(kMsgBadStatus));
  }
  auto conn = app.db().acquire();
  TRY_ASSIGN(int64_t changed,
             conn->exec("UPDATE requirements SET status=?,version=version+1,updated_at=? WHERE "
                        "id=? AND version=?",
                        change.status, timeutil::timestamp(), id, change.version));
  if (changed != 1) return conflictError(std::string(kMsgStatusConflict));
  jsonResponse(w, 200, boost::json::value({{"ok", true}}));
  return {};
}

}  // namespace vantrel::app
