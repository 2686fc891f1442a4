// The requirement filter shared by the list, the previous/next navigation and the workbook
// export: its query-parameter form, its SQL conditions, the sort orders and the paged ID query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kMsgFilterID = "筛选 ID 不正确";
inline constexpr std::string_view kMsgFilterTooMany = "筛选项过多";
inline constexpr std::string_view kMsgKeywordTooLong = "关键词过长";
inline constexpr std::string_view kMsgFilterStatus = "状态不正确";
inline constexpr std::string_view kMsgFilterDate = "日期格式不正确";
inline constexpr std::string_view kMsgFilterDateOrder = "起始日期不能晚于结束日期";
inline constexpr std::string_view kMsgSortOrder = "排序方向不正确，应为 asc 或 desc";
inline constexpr std::string_view kMsgSortBy =
    "排序字段不正确，应为 requirement_code、name 或 created_at";
inline constexpr std::string_view kMsgFilterSuspect = "可疑筛选不正确，应为 true";
inline constexpr std::string_view kMsgFilterLinked =
    "追溯筛选不正确，应为 none、no_upstream 或 unverified";
inline constexpr std::string_view kMsgPaging = "分页参数不正确";
inline constexpr std::string_view kMsgPageSize = "每页最多 100 条";

inline constexpr std::string_view kSortByCode = "requirement_code";
inline constexpr std::string_view kSortByName = "name";
inline constexpr std::string_view kSortByCreated = "created_at";
inline constexpr std::string_view kSortDesc = "desc";

inline constexpr size_t kMaxKeywordBytes = 500;
inline constexpr size_t kMaxFilterIDs = 200;
inline constexpr int64_t kMaxPage = 1000000;

// An absent list stays apart from an empty one so that the export can write the filter back as
// it was sent (absent lists as null).
using IDList = std::optional<std::vector<int64_t>>;

struct Filter {
  std::string sort_by;
  std::string sort_order;
  std::string keyword;
  IDList domain_ids;
  IDList platform_ids;
  IDList model_ids;
  IDList type_ids;
  IDList tag_ids;
  IDList section_tag_ids;
  std::string status;
  std::string date_from;
  std::string date_to;
  // The trace link filters; written back only when set, so that a filter without them reads
  // and writes as before.
  bool suspect = false;  // the source of a suspect tracked link
  std::string linked;    // none, no_upstream or unverified

  static constexpr auto jsonFields() {
    return std::tuple{json::field("sort_by", &Filter::sort_by),
                      json::field("sort_order", &Filter::sort_order),
                      json::field("keyword", &Filter::keyword),
                      json::field("domain_ids", &Filter::domain_ids),
                      json::field("platform_ids", &Filter::platform_ids),
                      json::field("model_ids", &Filter::model_ids),
                      json::field("type_ids", &Filter::type_ids),
                      json::field("tag_ids", &Filter::tag_ids),
                      json::field("section_tag_ids", &Filter::section_tag_ids),
                      json::field("status", &Filter::status),
                      json::field("date_from", &Filter::date_from),
                      json::field("date_to", &Filter::date_to),
                      json::field("suspect", &Filter::suspect, json::omitEmpty),
                      json::field("linked", &Filter::linked, json::omitEmpty)};
  }
};

// One bound value of a filter statement.
using SqlArg = std::variant<int64_t, std::string>;

struct FilterSQL {
  std::string conditions;  // starts with "1=1"; built only from fixed fragments
  std::vector<SqlArg> args;
};

struct IDPage {
  std::vector<int64_t> ids;
  int64_t total = 0;
};

// Where a filter's section and list-valued conditions read: each fragment is the head of an
// EXISTS or scope condition, closed by the ID list (or, for the keyword, by one LIKE pattern).
// The scalar conditions and the sort keys read `r`, whose columns the frozen copies share.
struct FilterTables {
  std::string_view keyword_sections;  // ends with "LIKE ? ESCAPE '\\'" + closing parentheses
  std::string_view platforms;         // closed by ")))"
  std::string_view models;            // closed by ")))"
  std::string_view tags;              // closed by "))"
  std::string_view section_tags;      // closed by "))"
};

// The live tables of the register, read by the list, navigation and export.
const FilterTables& liveTables();

// Reads the filter's query-parameter form: the first occurrence of each parameter; ID lists
// comma-separated without blanks or empty items.
Result<Filter> parseFilter(const http::Request& r);

// The WHERE conditions of a filter, checked in their fixed order.
Result<FilterSQL> filterSQL(const Filter& f, const FilterTables& tables = liveTables());

// filterSQL's conditions with the suspect sources gathered once on `conn` as a bound set, for
// a request whose statements would otherwise each run the suspect subquery again.
// REQUIRES: a transaction is open on `conn`.
Result<FilterSQL> boundFilterSQL(db::Conn& conn, const Filter& f, const FilterTables& tables);

// The ORDER BY keys of a filter's sort, ending with r.id; every key takes the same direction.
Result<std::string> requirementOrder(const Filter& f);

// A LIKE pattern matching `keyword` literally anywhere: \, % and _ escaped with a backslash.
std::string likePattern(std::string_view keyword);

// Binds `args` from bind index `first` on.
void bindArgs(db::Stmt& st, const std::vector<SqlArg>& args, int first = 1);

// A paging parameter: `fallback` when absent or empty, else an integer from 1 to 1,000,000.
Result<int64_t> pageParam(const http::Request& r, std::string_view name, int64_t fallback);

// One sort key of the list order: its expression and whether its values are texts.
struct OrderKey {
  std::string_view expression;
  bool text;
};

// The keys of a sort field (checked by requirementOrder), ending with r.id.
std::vector<OrderKey> orderKeys(std::string_view sortBy);

// How a statement uses the keyword hits: looking each one up, or testing the rows that a walk
// along a sort index reaches.
enum class HitsUse { kDrive, kFilter };

// A filter ready to run on a connection: its conditions, with the keyword answered by the
// search index when it can (its matches then wait in the connection's hits table).
struct PreparedFilter {
  FilterSQL where;              // without the hits condition
  std::optional<int64_t> hits;  // the number of keyword matches, when the index answered
  int64_t span = 0;             // with hits: the highest requirement ID, the size of a walk
  bool keywordOnly = false;     // the keyword is the only condition

  // The conditions, with the hits condition in the form `use` asks for.
  std::string conditions(HitsUse use) const;
};

// filterSQL's checks and conditions, the keyword through the search index where it can.
// REQUIRES: a transaction is open on `conn` (the hits belong to it).
Result<PreparedFilter> prepareFilter(db::Conn& conn, const Filter& f);

// What a statement reads and the conditions it applies.
struct ListSource {
  std::string from;        // "requirements r", with an index choice when there are hits
  std::string conditions;  // as PreparedFilter::conditions
};

// The plan for a statement that wants the first `wanted` rows of the list: with many keyword
// matches it walks the sort index and tests each row against the hits, with few it looks the
// hits up and sorts them.
ListSource listSource(const PreparedFilter& p, const Filter& f, int64_t wanted);

// One page of matching requirement IDs in list order, and the number of all matches.
// Sort checks come before the filter checks.
// REQUIRES: a transaction is open on `conn`, so that the page and the total agree.
Result<IDPage> queryIDs(db::Conn& conn, int64_t limit, int64_t offset, const Filter& f);

// GET /requirements: a page of requirements matching the filter, in its order, with the total.
Status list(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
