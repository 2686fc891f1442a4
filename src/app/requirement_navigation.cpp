// Previous and next requirement of one requirement inside a filtered, sorted list.
#include "app/api.h"
#include "app/app.h"
#include "app/requirement_query.h"

namespace vantrel::app {

namespace {

struct Navigation {
  int64_t next = 0;
  int64_t position = 0;
  int64_t previous = 0;
  int64_t total = 0;
  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("next", &Navigation::next), json::field("position", &Navigation::position),
        json::field("previous", &Navigation::previous), json::field("total", &Navigation::total)};
  }
};

}  // namespace

Status App::requirementNavigationHTTP(http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(Filter filter, parseFilter(r));
  TRY_ASSIGN(FilterSQL where, filterSQL(filter));
  TRY_ASSIGN(std::string order, requirementOrder(filter));

  // All three windows take the list order, so the neighbours are those the list shows.
  const std::string sql = "WITH ordered AS (\n SELECT r.id, COALESCE(LAG(r.id) OVER (ORDER BY " +
                          order + "),0) AS previous,\n COALESCE(LEAD(r.id) OVER (ORDER BY " +
                          order + "),0) AS next,\n ROW_NUMBER() OVER (ORDER BY " + order +
                          ") AS position, COUNT(*) OVER () AS total\n FROM requirements r WHERE " +
                          where.conditions +
                          ")\n SELECT previous,next,position,total FROM ordered WHERE id=?";
  Navigation out;
  auto conn = db_->acquire();
  {
    TRY_ASSIGN(auto st, conn->prepare(sql));
    bindArgs(st, where.args);
    st.bind(static_cast<int>(where.args.size()) + 1, id);
    TRY_ASSIGN(bool row, st.step());
    // Outside the filtered list (or absent): all four stay 0.
    if (row) {
      out.previous = st.int64(0);
      out.next = st.int64(1);
      out.position = st.int64(2);
      out.total = st.int64(3);
    }
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
