// The code-or-name search used by requirement pickers: 20 options per page.
#include "app/requirement_options.h"

#include "app/api.h"
#include "app/app.h"
#include "app/page.h"
#include "app/requirement_query.h"
#include "app/requirement_search.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// Answers a picker's search with one page of matching requirements and the total. The search index
// is tried first through collectSearchHits; if it gives no answer, the LIKE conditions do the
// matching. Either way the code settles on a source and a match condition, which one final SELECT
// uses. The count and the page are read in one transaction so that they agree.
constexpr int64_t kOptionsPageSize = 20;

struct RequirementOption {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  std::string status;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &RequirementOption::id),
                      json::field("requirement_code", &RequirementOption::requirement_code),
                      json::field("name", &RequirementOption::name),
                      json::field("status", &RequirementOption::status)};
  }
};

// Takes the same pattern twice. The ESCAPE clause is what makes the backslashes added by
// likePattern work.
constexpr std::string_view kOptionMatch =
    "(r.requirement_code LIKE ? ESCAPE '\\' OR r.name LIKE ? ESCAPE '\\')";

}  // namespace

Status requirementOptionsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  std::string keyword(text::trimSpace(r.query("keyword").value_or("")));
  if (keyword.size() > kMaxKeywordBytes) return validationError(std::string(kMsgKeywordTooLong));
  TRY_ASSIGN(int64_t page, pageParam(r, "page", 1));
  const std::string pattern = likePattern(keyword);  // "%%" matches everything
  // An empty filter selects ascending code order.
  TRY_ASSIGN(std::string order, requirementOrder(Filter{}));

  Page<RequirementOption> out;
  out.page = page;
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  // The index answers most keywords; the others (and no keyword) take the LIKE conditions.
  std::optional<int64_t> hits;
  if (!keyword.empty()) {
    TRY_ASSIGN(hits, collectSearchHits(*conn, keyword, SearchScope::kCodeAndName));
  }
  std::string match(kOptionMatch);
  std::string source = "requirements r";
  // Tests for an answer, not for matches: 0 hits also take this branch and give an empty page.
  if (hits) {
    out.total = *hits;
    PreparedFilter prepared;
    // A neutral first term, because conditions() appends " AND " and the hits condition to it.
    prepared.where.conditions = "1=1";
    prepared.hits = hits;
    TRY_ASSIGN(prepared.span, conn->queryInt64("SELECT COALESCE(MAX(id),0) FROM requirements"));
    ListSource plan = listSource(prepared, Filter{}, kOptionsPageSize * page);
    source = plan.from;
    match = plan.conditions;
  } else {
    TRY_ASSIGN(out.total, conn->queryInt64("SELECT COUNT(*) FROM requirements r WHERE " + match,
                                           pattern, pattern));
  }
  {
    // The literal 20 must stay equal to kOptionsPageSize, from which the offset is computed: page
    // 3 skips 40 rows.
    TRY_ASSIGN(auto st,
               conn->prepare("SELECT r.id,r.requirement_code,r.name,r.status FROM " + source +
                             " WHERE " + match + " ORDER BY " + order + " LIMIT 20 OFFSET ?"));
    // The hits condition has no placeholders, so the offset is the only argument.
    if (hits) {
      st.bindAll(kOptionsPageSize * (page - 1));
    } else {
      st.bindAll(pattern, pattern, kOptionsPageSize * (page - 1));
    }
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      out.items.push_back({st.int64(0), st.text(1), st.text(2), st.text(3)});
    }
  }
  tx.rollback();  // nothing was written
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
