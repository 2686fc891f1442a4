// Reading a requirement by ID or by code, and changing its status.
#include "app/api.h"
#include "app/app.h"
#include "app/requirement.h"
#include "base/text.h"
#include "base/time.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgBadCode = "需求编号格式不正确";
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

// A domain code (a capital, then up to 23 capitals or digits), a hyphen, four or more digits.
bool isRequirementCode(std::string_view code) {
  size_t hyphen = code.find('-');
  if (hyphen == std::string_view::npos || hyphen == 0 || hyphen > 24) return false;
  if (code[0] < 'A' || code[0] > 'Z') return false;
  for (size_t i = 1; i < hyphen; ++i) {
    char c = code[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  std::string_view digits = code.substr(hyphen + 1);
  if (digits.size() < 4) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Loads and answers the requirement inside one read-only transaction.
Status answerRequirement(http::ResponseWriter& w, db::Conn& conn, int64_t id) {
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn));
  TRY_ASSIGN(Requirement r, loadRequirement(conn, id));
  tx.rollback();  // nothing was written
  jsonResponse(w, 200, r);
  return {};
}

}  // namespace

Status App::requirementHTTP(http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  auto conn = db_->acquire();
  return answerRequirement(w, *conn, id);
}

Status App::requirementByCodeHTTP(http::ResponseWriter& w, http::Request& r) {
  std::string code = text::toUpper(r.param("code"));
  if (!isRequirementCode(code)) return validationError(std::string(kMsgBadCode));
  auto conn = db_->acquire();
  TRY_ASSIGN(int64_t id,
             conn->queryInt64("SELECT id FROM requirements WHERE requirement_code=?", code));
  return answerRequirement(w, *conn, id);
}

Status App::statusHTTP(http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  StatusChange change;
  TRY(decode(w, r, change));
  if (change.status != kStatusActive && change.status != kStatusInactive) {
    return validationError(std::string(kMsgBadStatus));
  }
  auto conn = db_->acquire();
  TRY_ASSIGN(int64_t changed,
             conn->exec("UPDATE requirements SET status=?,version=version+1,updated_at=? WHERE "
                        "id=? AND version=?",
                        change.status, timeutil::timestamp(), id, change.version));
  if (changed != 1) return conflictError(std::string(kMsgStatusConflict));
  jsonResponse(w, 200, boost::json::value({{"ok", true}}));
  return {};
}

}  // namespace vantrel::app
