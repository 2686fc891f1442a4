// The trace link endpoints. A change and its events on both ends commit together; neither end
// gets a new version, so an editor open on either stays valid.
#include "app/link_endpoints.h"

#include <boost/json/parse.hpp>

#include <string>
#include <tuple>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/link_store.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

struct LinkCreate {
  std::string role;
  int64_t target_id = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("role", &LinkCreate::role),
                      json::field("target_id", &LinkCreate::target_id)};
  }
};

// The {link_id} path parameter.
Result<int64_t> pathLinkID(const http::Request& r) {
  auto id = parseInt64(r.param("link_id"));
  if (!id || *id < 1) return validationError(std::string(kMsgBadID));
  return *id;
}

// A body that says nothing: empty, or an empty object.
Status emptyBody(http::Request& r) {
  TRY_ASSIGN(std::string body, readBody(r, kMaxJsonBody));
  if (text::trimSpace(body).empty()) return {};
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec || !v.is_object() || !v.as_object().empty()) {
    return validationError(std::string(kMsgBadBody));
  }
  return {};
}

// Runs `change` in a writing transaction, then answers the link seen from `id`.
template <class F>
Status changeThenAnswer(App& app, http::ResponseWriter& w, int status, int64_t id, F change) {
  auto lease = app.db().acquire();
  db::Conn& conn = *lease;
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  TRY_ASSIGN(int64_t linkId, change(conn));
  TRY_ASSIGN(Link link, linkSeenFrom(conn, id, linkId));
  TRY(tx.commit());
  jsonResponse(w, status, link);
  return {};
}

}  // namespace

Status linksHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  LinkList out;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(out.items, requirementLinks(*conn, id));
    tx.rollback();  // nothing was written
  }
  jsonResponse(w, 200, out);
  return {};
}

Status createLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  LinkCreate body;
  TRY(decode(w, r, body));
  return changeThenAnswer(app, w, 201, id, [&](db::Conn& conn) {
    return createLink(conn, id, body.role, body.target_id, "");
  });
}

Status deleteLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t linkId, pathLinkID(r));
  auto lease = app.db().acquire();
  db::Conn& conn = *lease;
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  TRY(deleteLink(conn, id, linkId, ""));
  TRY(tx.commit());
  jsonResponse(w, 200, boost::json::value({{"ok", true}}));
  return {};
}

Status reviewLinkHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t linkId, pathLinkID(r));
  TRY(emptyBody(r));
  return changeThenAnswer(app, w, 200, id, [&](db::Conn& conn) -> Result<int64_t> {
    TRY(reviewLink(conn, id, linkId, ""));
    return linkId;
  });
}

}  // namespace vantrel::app
