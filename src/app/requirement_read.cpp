// Reading a requirement by ID or by code.
#include "app/requirement_read.h"

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement.h"
#include "app/requirement_load.h"
#include "base/text.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgBadCode = "需求编号格式不正确";

namespace {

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

Status requirementHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  auto conn = app.db().acquire();
  return answerRequirement(w, *conn, id);
}

Status requirementByCodeHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  std::string code = text::toUpper(r.param("code"));
  if (!isRequirementCode(code)) return validationError(std::string(kMsgBadCode));
  auto conn = app.db().acquire();
  TRY_ASSIGN(int64_t id,
             conn->queryInt64("SELECT id FROM requirements WHERE requirement_code=?", code));
  return answerRequirement(w, *conn, id);
}

}  // namespace vantrel::app
