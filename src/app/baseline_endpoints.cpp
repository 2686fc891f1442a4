// The baseline endpoints. Each runs in one transaction: a write for the changes, a read for the
// answers, so that a baseline and its items are seen in one state.
#include "app/baseline_endpoints.h"

#include <optional>
#include <string>
#include <tuple>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/baseline_items_query.h"
#include "app/baseline_store.h"
#include "app/requirement.h"
#include "app/requirement_query.h"

namespace vantrel::app {

namespace {

constexpr int64_t kDefaultBaselinePageSize = 20;
constexpr int64_t kMaxBaselinePageSize = 100;
// The page of a baseline's requirements takes the list's sizes.
constexpr int64_t kDefaultItemPageSize = 20;
constexpr int64_t kMaxItemPageSize = 100;

struct BaselineCreate {
  std::string name;
  std::string description;
  std::optional<Filter> filter;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &BaselineCreate::name),
                      json::field("description", &BaselineCreate::description),
                      json::field("filter", &BaselineCreate::filter)};
  }
};

struct BaselinePatch {
  std::optional<std::string> name;
  std::optional<std::string> description;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &BaselinePatch::name),
                      json::field("description", &BaselinePatch::description)};
  }
};

// A page of requirements as they were: the list's envelope around revision snapshots.
struct FrozenRequirementPage {
  std::vector<RawJson> items;
  int64_t page = 0;
  int64_t page_size = 0;
  int64_t total = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("items", &FrozenRequirementPage::items),
                      json::field("page", &FrozenRequirementPage::page),
                      json::field("page_size", &FrozenRequirementPage::page_size),
                      json::field("total", &FrozenRequirementPage::total)};
  }
};

// Runs `change` in a writing transaction, then answers the baseline it names.
template <class F>
Status changeThenAnswer(App& app, http::ResponseWriter& w, int status, F change) {
  auto lease = app.db().acquire();
  db::Conn& conn = *lease;
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  TRY_ASSIGN(int64_t id, change(conn));
  TRY_ASSIGN(Baseline b, readBaseline(conn, id));
  TRY(tx.commit());
  jsonResponse(w, status, b);
  return {};
}

// Answers what `read` reads in one read transaction.
template <class F>
Status readThenAnswer(App& app, http::ResponseWriter& w, F read) {
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(auto out, read(*conn));
  tx.rollback();  // nothing was written but the connection's own keyword hits
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace

Status createBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  BaselineCreate body;
  TRY(decode(w, r, body));
  Filter filter;
  if (body.filter) {
    filter = std::move(*body.filter);
  } else {
    filter.status = std::string(kStatusActive);
  }
  // Checked before the connection is taken, so that a bad request waits for no one.
  TRY(baselineName(body.name));
  TRY(checkBaselineDescription(body.description));
  TRY(requirementOrder(filter));  // stored to be shown and applied again: checked as the list does
  TRY(filterSQL(filter));
  return changeThenAnswer(app, w, 201, [&](db::Conn& conn) -> Result<int64_t> {
    TRY_ASSIGN(Baseline b,
               createBaseline(app.revisionCache(), conn, body.name, body.description, filter, ""));
    return b.id;
  });
}

Status baselinesHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t page, pageParam(r, "page", 1));
  TRY_ASSIGN(int64_t pageSize, pageParam(r, "page_size", kDefaultBaselinePageSize));
  if (pageSize > kMaxBaselinePageSize) return validationError(std::string(kMsgPageSize));
  return readThenAnswer(app, w, [&](db::Conn& conn) { return baselinePage(conn, page, pageSize); });
}

Status baselineHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  return readThenAnswer(app, w, [&](db::Conn& conn) { return readBaseline(conn, id); });
}

Status patchBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  BaselinePatch body;
  TRY(decode(w, r, body));
  return changeThenAnswer(app, w, 200, [&](db::Conn& conn) -> Result<int64_t> {
    TRY(renameBaseline(conn, id, body.name, body.description));
    return id;
  });
}

Status deleteBaselineHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  {
    auto lease = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*lease, true));
    TRY(deleteBaseline(*lease, id));
    TRY(tx.commit());
  }
  jsonResponse(w, 200, boost::json::value({{"ok", true}}));
  return {};
}

Status baselineRequirementsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(Filter filter, parseFilter(r));
  TRY_ASSIGN(int64_t page, pageParam(r, "page", 1));
  TRY_ASSIGN(int64_t pageSize, pageParam(r, "page_size", kDefaultItemPageSize));
  if (pageSize > kMaxItemPageSize) return validationError(std::string(kMsgPageSize));

  return readThenAnswer(app, w, [&](db::Conn& conn) -> Result<FrozenRequirementPage> {
    TRY(readBaseline(conn, id));
    TRY_ASSIGN(FrozenPage frozen,
               queryBaselineItems(conn, id, pageSize, pageSize * (page - 1), filter));
    FrozenRequirementPage out{{}, page, pageSize, frozen.total};
    out.items.reserve(frozen.items.size());
    for (const FrozenItem& item : frozen.items) {
      // The snapshot is the answer GET /requirements/{id} gave at that version.
      TRY_ASSIGN(std::string snapshot, revisionSnapshot(conn, item.id, item.version));
      out.items.push_back(RawJson{std::move(snapshot)});
    }
    return out;
  });
}

}  // namespace vantrel::app
