// The requirement filter, its SQL, the sort orders, the paged ID query and the list endpoint.
#include "app/requirement_query.h"

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/link_conditions.h"
#include "app/requirement.h"
#include "app/requirement_input.h"
#include "app/requirement_load.h"
#include "app/requirement_search.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// Turns the query parameters of the requirement list into SQL and answers one page of full
// records. parseFilter reads the parameters, filterSQL checks them and builds conditions with
// their arguments, and prepareFilter replaces the keyword's LIKE conditions by collected search
// hits when the index can answer. It must run before any statement that uses its conditions, since
// that is when the hits are gathered. listSource then chooses how the table is read, queryIDs
// counts and fetches the IDs of one page, and list loads each record.
constexpr int64_t kDefaultPageSize = 20;
constexpr int64_t kMaxPageSize = 100;

// Parses one comma-separated ID parameter; nullopt when absent or empty.
Result<IDList> parseIDParam(const http::Request& r, std::string_view name) {
  auto value = r.query(name);
  if (!value || value->empty()) return IDList{};
  std::vector<int64_t> ids;
  std::string_view rest = *value;
  for (;;) {
    size_t comma = rest.find(',');
    // Without a further comma, substr takes the whole rest: "4,7" yields 4, then 7, and the loop
    // ends. Repeated IDs are kept.
    auto id = parseInt64(rest.substr(0, comma));
    if (!id || *id < 1) return validationError(std::string(kMsgFilterID));
    ids.push_back(*id);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return IDList{std::move(ids)};
}

// Appends " AND " + head + one "?" per ID + tail, and the IDs as arguments.
Status appendIDCondition(FilterSQL& out, const IDList& list, std::string_view head,
                         std::string_view tail) {
  // No list means no restriction; an empty IN () would match nothing instead.
  if (!list || list->empty()) return {};
  // The limit applies to each list on its own, and parseFilter does not check it.
  if (list->size() > kMaxFilterIDs) return validationError(std::string(kMsgFilterTooMany));
  out.conditions += " AND ";
  out.conditions += head;
  for (size_t i = 0; i < list->size(); ++i) {
    int64_t id = (*list)[i];
    // A failure here leaves `out` half built; filterSQL drops it by returning the error.
    if (id < 1) return validationError(std::string(kMsgFilterID));
    out.conditions += i ? ",?" : "?";
    out.args.emplace_back(id);
  }
  out.conditions += tail;
  return {};
}

}  // namespace

// Checks only the ID lists and `suspect`. Status, dates, keyword and `linked` stay raw until
// filterSQL, and the sort fields until requirementOrder.
Result<Filter> parseFilter(const http::Request& r) {
  Filter f;
  f.keyword = r.query("keyword").value_or("");
  f.status = r.query("status").value_or("");
  f.date_from = r.query("date_from").value_or("");
  f.date_to = r.query("date_to").value_or("");
  f.sort_by = r.query("sort_by").value_or("");
  f.sort_order = r.query("sort_order").value_or("");
  TRY_ASSIGN(f.domain_ids, parseIDParam(r, "domain_ids"));
  TRY_ASSIGN(f.platform_ids, parseIDParam(r, "platform_ids"));
  TRY_ASSIGN(f.model_ids, parseIDParam(r, "model_ids"));
  TRY_ASSIGN(f.type_ids, parseIDParam(r, "type_ids"));
  TRY_ASSIGN(f.tag_ids, parseIDParam(r, "tag_ids"));
  TRY_ASSIGN(f.section_tag_ids, parseIDParam(r, "section_tag_ids"));
  if (auto suspect = r.query("suspect"); suspect && !suspect->empty()) {
    if (*suspect != "true") return validationError(std::string(kMsgFilterSuspect));
    f.suspect = true;
  }
  f.linked = r.query("linked").value_or("");
  return f;
}

// Wildcards in the keyword are escaped so that they match literally: 5%_a becomes %5\%\_a%. This
// holds only in a LIKE with ESCAPE '\'.
std::string likePattern(std::string_view keyword) {
  std::string out = "%";
  for (char c : keyword) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

// The ID fragments end inside an open "IN (". filterSQL passes the closing tail: ")))" for
// platforms and models, which also closes the scope's OR group, and "))" for the tags. A change of
// nesting here needs a matching tail there.
const FilterTables& liveTables() {
  // Scope 'all' always matches a platform or model filter; 'unspecified' has no links and so
  // never does.
  static const FilterTables tables{
      "EXISTS(SELECT 1 FROM description_sections s WHERE s.requirement_id=r.id AND "
      "s.content_text LIKE ? ESCAPE '\\')",
      "(r.platform_scope='all' OR EXISTS(SELECT 1 FROM requirement_platforms p "
      "WHERE p.requirement_id=r.id AND p.platform_id IN (",
      "(r.model_scope='all' OR EXISTS(SELECT 1 FROM requirement_models m "
      "WHERE m.requirement_id=r.id AND m.model_id IN (",
      "EXISTS(SELECT 1 FROM requirement_tags t WHERE t.requirement_id=r.id AND t.tag_id IN (",
      "EXISTS(SELECT 1 FROM description_sections s WHERE s.requirement_id=r.id "
      "AND s.section_tag_id IN ("};
  return tables;
}

// Each condition and its arguments are appended together, so the n-th placeholder belongs to the
// n-th argument. Starting from "1=1" lets every condition begin with " AND ". `suspect` is not
// applied here because it needs a connection; boundFilterSQL and prepareFilter add it.
Result<FilterSQL> filterSQL(const Filter& f, const FilterTables& tables) {
  if (f.keyword.size() > kMaxKeywordBytes) return validationError(std::string(kMsgKeywordTooLong));
  FilterSQL out{"1=1", {}};
  if (!f.status.empty()) {
    if (f.status != kStatusActive && f.status != kStatusInactive) {
      return validationError(std::string(kMsgFilterStatus));
    }
    out.conditions += " AND r.status=?";
    out.args.emplace_back(f.status);
  }
  if (!f.date_from.empty() && !validDate(f.date_from)) {
    return validationError(std::string(kMsgFilterDate));
  }
  if (!f.date_to.empty() && !validDate(f.date_to)) {
    return validationError(std::string(kMsgFilterDate));
  }
  // Comparing as text is enough, because validDate has ensured fixed-width, zero-padded dates:
  // "2024-02-09" sorts before "2024-10-01". Equal dates are allowed and select that one day, as
  // both bounds are inclusive.
  if (!f.date_from.empty() && !f.date_to.empty() && f.date_from > f.date_to) {
    return validationError(std::string(kMsgFilterDateOrder));
  }
  if (!f.date_from.empty()) {
    out.conditions += " AND r.registered_on>=?";
    out.args.emplace_back(f.date_from);
  }
  if (!f.date_to.empty()) {
    out.conditions += " AND r.registered_on<=?";
    out.args.emplace_back(f.date_to);
  }
  std::string_view keyword = text::trimSpace(f.keyword);
  if (!keyword.empty()) {
    std::string pattern = likePattern(keyword);
    out.conditions +=
        " AND (r.requirement_code LIKE ? ESCAPE '\\' OR r.name LIKE ? ESCAPE '\\' OR ";
    out.conditions += tables.keyword_sections;
    out.conditions += ")";
    // One pattern each for code, name and keyword_sections, so that fragment must hold exactly one
    // placeholder in any FilterTables.
    for (int i = 0; i < 3; ++i) out.args.emplace_back(pattern);
  }
  TRY(appendIDCondition(out, f.domain_ids, "r.domain_id IN (", ")"));
  TRY(appendIDCondition(out, f.type_ids, "r.type_id IN (", ")"));
  TRY(appendIDCondition(out, f.platform_ids, tables.platforms, ")))"));
  TRY(appendIDCondition(out, f.model_ids, tables.models, ")))"));
  TRY(appendIDCondition(out, f.tag_ids, tables.tags, "))"));
  TRY(appendIDCondition(out, f.section_tag_ids, tables.section_tags, "))"));
  if (!f.linked.empty()) {
    // An empty result marks an unknown value. No arguments are added for this fragment, so it must
    // not contain placeholders.
    std::string linked = linkedSQL(f.linked);
    if (linked.empty()) return validationError(std::string(kMsgFilterLinked));
    out.conditions += " AND " + linked;
  }
  return out;
}

// The closing r.id makes the order total, so rows with equal names cannot swap between pages. The
// flag tells whether a key is read as text or as an integer. An unknown `sortBy` falls through to
// code order; requirementOrder refuses it beforehand.
std::vector<OrderKey> orderKeys(std::string_view sortBy) {
  // The code sorts by its prefix (with the hyphen), then by the sequence as a number, so that
  // SYSTEM-9999 comes before SYSTEM-10000. Dropping the Z of created_at makes instants with
  // fractions of different lengths sort chronologically as text.
  if (sortBy == kSortByName) return {{"r.name COLLATE NOCASE", true}, {"r.id", false}};
  if (sortBy == kSortByCreated) return {{"rtrim(r.created_at,'Z')", true}, {"r.id", false}};
  return {{"rtrim(r.requirement_code,'0123456789')", true},
          {"r.domain_sequence", false},
          {"r.id", false}};
}

// All keys get the same direction, r.id included, so descending is the exact reverse of ascending
// and one index serves both. Only fixed text enters the result, never the request's own strings.
Result<std::string> requirementOrder(const Filter& f) {
  std::string_view direction;
  if (f.sort_order.empty() || f.sort_order == "asc") {
    direction = " ASC";
  } else if (f.sort_order == kSortDesc) {
    direction = " DESC";
  } else {
    return validationError(std::string(kMsgSortOrder));
  }
  if (!f.sort_by.empty() && f.sort_by != kSortByCode && f.sort_by != kSortByName &&
      f.sort_by != kSortByCreated) {
    return validationError(std::string(kMsgSortBy));
  }
  std::string order;
  for (const OrderKey& key : orderKeys(f.sort_by)) {
    if (!order.empty()) order += ",";
    order += key.expression;
    order += direction;
  }
  return order;
}

// `first` is a 1-based placeholder index. Callers bind their own further arguments from first +
// args.size().
void bindArgs(db::Stmt& st, const std::vector<SqlArg>& args, int first) {
  int index = first;
  for (const auto& a : args) {
    std::visit([&](const auto& v) { st.bind(index, v); }, a);
    ++index;
  }
}

Result<int64_t> pageParam(const http::Request& r, std::string_view name, int64_t fallback) {
  auto value = r.query(name);
  if (!value || value->empty()) return fallback;
  auto n = parseInt64(*value);
  if (!n || *n < 1 || *n > kMaxPage) return validationError(std::string(kMsgPaging));
  return *n;
}

// Without hits both uses give the same text. With hits they select the same rows in two forms:
// kDrive for looking up the hits, kFilter for testing rows while an index is walked.
std::string PreparedFilter::conditions(HitsUse use) const {
  if (!hits) return where.conditions;
  return where.conditions + " AND " +
         std::string(use == HitsUse::kDrive ? kSearchHitsCondition : kSearchHitsFilter);
}

namespace {

// Adds the suspect sources as a bound set, gathered once for all the statements of a request
// instead of a subquery that each of them runs again.
void appendSuspects(FilterSQL& where, const std::string& suspects) {
  where.conditions += " AND " + inSuspectSourcesSQL();
  where.args.emplace_back(suspects);
}

}  // namespace

// Unlike prepareFilter, this keeps the keyword as LIKE conditions and accepts other tables. The
// suspects argument comes last, matching its place in the conditions.
Result<FilterSQL> boundFilterSQL(db::Conn& conn, const Filter& f, const FilterTables& tables) {
  // The checks first, so that a bad filter costs no pass over the links.
  TRY_ASSIGN(FilterSQL out, filterSQL(f, tables));
  if (!f.suspect) return out;
  TRY_ASSIGN(std::string suspects, suspectSourcesJSON(conn));
  appendSuspects(out, suspects);
  return out;
}

Result<PreparedFilter> prepareFilter(db::Conn& conn, const Filter& f) {
  PreparedFilter p;
  // The complete filter is built first: it rejects bad input before any costly work and is the
  // fallback when the index cannot answer.
  TRY_ASSIGN(p.where, filterSQL(f));
  std::optional<std::string> suspects;
  if (f.suspect) {
    TRY_ASSIGN(suspects, suspectSourcesJSON(conn));
    appendSuspects(p.where, *suspects);
  }
  std::string_view keyword = text::trimSpace(f.keyword);
  if (keyword.empty()) return p;
  TRY_ASSIGN(p.hits, collectSearchHits(conn, keyword, SearchScope::kAll));
  if (!p.hits) return p;  // the LIKE conditions stay
  // Building again without the keyword removes its conditions and its three arguments together.
  // The suspects gathered above are reused.
  Filter rest = f;
  rest.keyword.clear();
  TRY_ASSIGN(p.where, filterSQL(rest));
  if (suspects) appendSuspects(p.where, *suspects);
  // Must follow appendSuspects: with nothing but the keyword left, the number of hits is the
  // total, and callers skip the COUNT.
  p.keywordOnly = p.where.conditions == "1=1";
  // The highest ID stands in for the number of rows; it is too high where IDs have gaps, and 0 for
  // an empty table.
  TRY_ASSIGN(p.span, conn.queryInt64("SELECT COALESCE(MAX(id),0) FROM requirements"));
  return p;
}

// `wanted` counts the rows up to the end of the page, skipped ones included. Without hits the
// choice is left to SQLite.
ListSource listSource(const PreparedFilter& p, const Filter& f, int64_t wanted) {
  if (!p.hits) return {"requirements r", p.where.conditions};
  // Walking the sort index passes about span/hits rows per match it keeps; looking the hits up
  // reads every match once, at several times the cost of a step, and sorts them.
  const int64_t hits = *p.hits;
  // Compares about wanted * span / hits steps for the walk with 4 * hits for the lookup,
  // multiplied out to avoid the division. For 20 wanted rows and a span of 10000, 224 hits give
  // 200704 >= 200000 and walk the index; 223 give 198916 and are looked up.
  if (hits > 0 && 4 * hits * hits >= wanted * p.span) {
    // SQLite refuses the statement if the named index cannot be used, so the index has to suit the
    // sort keys of `f`.
    return {"requirements r INDEXED BY " + std::string(sortIndexName(f.sort_by)),
            p.conditions(HitsUse::kFilter)};
  }
  // NOT INDEXED rules out the secondary indexes but still permits lookups by rowid.
  return {"requirements r NOT INDEXED", p.conditions(HitsUse::kDrive)};
}

// The sort is checked before prepareFilter so that a bad one costs no search. An offset past the
// end gives no IDs but still the full total.
Result<IDPage> queryIDs(db::Conn& conn, int64_t limit, int64_t offset, const Filter& f) {
  TRY_ASSIGN(std::string order, requirementOrder(f));
  TRY_ASSIGN(PreparedFilter p, prepareFilter(conn, f));
  IDPage page;
  if (p.keywordOnly) {
    page.total = *p.hits;
  } else {
    TRY_ASSIGN(auto st, conn.prepare("SELECT COUNT(*) FROM requirements r WHERE " +
                                     p.conditions(HitsUse::kDrive)));
    bindArgs(st, p.where.args);
    TRY_ASSIGN(bool row, st.step());
    if (row) page.total = st.int64(0);
  }
  // Page 3 of 20 passes 60 rows, so later pages favour looking up the hits.
  ListSource source = listSource(p, f, limit + offset);
  TRY_ASSIGN(auto st, conn.prepare("SELECT r.id FROM " + source.from + " WHERE " +
                                   source.conditions + " ORDER BY " + order + " LIMIT ? OFFSET ?"));
  bindArgs(st, p.where.args);
  // LIMIT and OFFSET follow the filter's arguments: after 4 of them they are numbers 5 and 6.
  int next = static_cast<int>(p.where.args.size()) + 1;
  st.bind(next, limit);
  st.bind(next + 1, offset);
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    page.ids.push_back(st.int64(0));
  }
  return page;
}

namespace {

struct RequirementPage {
  std::vector<Requirement> items;
  int64_t page = 0;
  int64_t page_size = 0;
  int64_t total = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("items", &RequirementPage::items),
                      json::field("page", &RequirementPage::page),
                      json::field("page_size", &RequirementPage::page_size),
                      json::field("total", &RequirementPage::total)};
  }
};

}  // namespace

Status list(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(Filter filter, parseFilter(r));
  TRY_ASSIGN(int64_t page, pageParam(r, "page", 1));
  TRY_ASSIGN(int64_t pageSize, pageParam(r, "page_size", kDefaultPageSize));
  // pageParam knows only the general kMaxPage limit, so the page size needs its own. It also
  // bounds the loads below, each of which runs several statements.
  if (pageSize > kMaxPageSize) return validationError(std::string(kMsgPageSize));

  RequirementPage out;
  out.page = page;
  out.page_size = pageSize;
  auto conn = app.db().acquire();
  // One read so that the total and the page agree.
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(IDPage ids, queryIDs(*conn, pageSize, pageSize * (page - 1), filter));
  out.total = ids.total;
  out.items.reserve(ids.ids.size());
  for (int64_t id : ids.ids) {
    // The shared transaction keeps a listed requirement from vanishing before it is loaded. One
    // failed load fails the whole reply.
    TRY_ASSIGN(Requirement req, loadRequirement(*conn, id));
    out.items.push_back(std::move(req));
  }
  tx.rollback();  // nothing was written
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
