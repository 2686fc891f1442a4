// The revision history's read endpoints. Each reads inside one read transaction, so a chain
// and the requirement it belongs to are seen in one state.
#include "app/revision_endpoints.h"

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_query.h"
#include "app/revision_compare.h"
#include "app/revision_store.h"

namespace vantrel::app {

namespace {

constexpr int64_t kDefaultRevisionPageSize = 20;
constexpr int64_t kMaxRevisionPageSize = 100;

// The comparison answer; `fields` and `sections` are the comparison's own members.
struct Comparison {
  int64_t requirement_id = 0;
  RevisionHead from;
  RevisionHead to;
  boost::json::value fields;
  boost::json::value sections;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("requirement_id", &Comparison::requirement_id),
                      json::field("from", &Comparison::from), json::field("to", &Comparison::to),
                      json::field("fields", &Comparison::fields),
                      json::field("sections", &Comparison::sections)};
  }
};

}  // namespace

Result<int64_t> versionParam(std::string_view value) {
  auto n = parseInt64(value);
  if (!n || *n <= 0) return validationError(std::string(kMsgBadVersion));
  return *n;
}

Status revisionsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t page, pageParam(r, "page", 1));
  TRY_ASSIGN(int64_t pageSize, pageParam(r, "page_size", kDefaultRevisionPageSize));
  if (pageSize > kMaxRevisionPageSize) return validationError(std::string(kMsgPageSize));
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(RevisionPage out, revisionPage(*conn, id, page, pageSize));
  tx.rollback();  // nothing was written
  jsonResponse(w, 200, out);
  return {};
}

Status revisionHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t version, versionParam(r.param("version")));
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(std::string snapshot, revisionSnapshot(*conn, id, version));
  tx.rollback();
  // The snapshot is the answer GET /requirements/{id} gave then, byte for byte.
  writeJsonBody(w, 200, std::move(snapshot));
  return {};
}

Status compareHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t from, versionParam(r.query("from").value_or("")));
  std::optional<int64_t> to;
  if (auto value = r.query("to"); value && !value->empty()) {
    TRY_ASSIGN(to, versionParam(*value));
  }
  Comparison out;
  out.requirement_id = id;
  Requirement older, newer;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    if (!to) {
      TRY_ASSIGN(to, conn->queryInt64("SELECT version FROM requirements WHERE id=?", id));
    }
    TRY_ASSIGN(out.from, revisionHead(*conn, id, from));
    TRY_ASSIGN(out.to, revisionHead(*conn, id, *to));
    TRY_ASSIGN(older, revisionRequirement(*conn, id, from));
    TRY_ASSIGN(newer, revisionRequirement(*conn, id, *to));
    tx.rollback();
  }
  // The text differences run with the connection released.
  setComparison(out, older, newer);
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
