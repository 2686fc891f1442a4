// Previous and next requirement of one requirement inside a filtered, sorted list.
#include "app/requirement_navigation.h"

#include "app/api.h"
#include "app/api_frame.h"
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

// The list order is the keys k1..kn (the last is r.id, so no two requirements tie) in one
// direction. The requirements before one with keys x1..xn are the union of the disjoint ranges
// "k1=x1 AND .. AND k(i-1)=x(i-1) AND ki<xi" (> when descending); the nearer ones lie in the
// ranges with more equal keys. Each range is a stretch of a sort index, so counting and
// neighbours cost a walk of that stretch instead of sorting the whole filtered list.
class Neighbourhood {
 public:
  Neighbourhood(db::Conn& conn, const PreparedFilter& p, const Filter& f)
      : conn_(conn), p_(p), f_(f), keys_(orderKeys(f.sort_by)), desc_(f.sort_order == kSortDesc) {}

  // Reads the requirement's keys; false when it is not in the filtered list.
  Result<bool> locate(int64_t id) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (i) sql += ",";
      sql += keys_[i].expression;
    }
    sql += " FROM requirements r WHERE " + p_.conditions(HitsUse::kFilter) + " AND r.id=?";
    TRY_ASSIGN(auto st, conn_.prepare(sql));
    bindArgs(st, p_.where.args);
    st.bind(static_cast<int>(p_.where.args.size()) + 1, id);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return false;
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i].text) {
        values_.emplace_back(st.text(static_cast<int>(i)));
      } else {
        values_.emplace_back(st.int64(static_cast<int>(i)));
      }
    }
    return true;
  }

  // How many requirements of the list come before it.
  Result<int64_t> countBefore() {
    int64_t before = 0;
    for (size_t i = 0; i < keys_.size(); ++i) {
      // The ranges after the first are short stretches of the index: walked. The first can
      // span the whole list, where a few keyword matches are cheaper to look up one by one.
      ListSource source{"requirements r", p_.conditions(HitsUse::kFilter)};
      if (i == 0 && p_.hits && 4 * *p_.hits < p_.span) {
        source = {"requirements r NOT INDEXED", p_.conditions(HitsUse::kDrive)};
      }
      TRY_ASSIGN(auto st, conn_.prepare("SELECT COUNT(*) FROM " + source.from + " WHERE " +
                                        range(source.conditions, i, true)));
      bindRange(st, i);
      TRY_ASSIGN(bool row, st.step());
      if (row) before += st.int64(0);
    }
    return before;
  }

  // The nearest requirement before it (`before`) or after it; 0 at that end of the list.
  Result<int64_t> neighbour(bool before) {
    // Walking backwards is the list order reversed.
    const std::string_view direction = (before != desc_) ? " DESC" : " ASC";
    ListSource source = listSource(p_, f_, 1);
    for (size_t i = keys_.size(); i-- > 0;) {
      // Keys 1..i-1 are fixed inside the range: ordering by the rest lets SQLite walk the
      // index where it would sort the range if they were named.
      std::string order;
      for (size_t k = i; k < keys_.size(); ++k) {
        if (!order.empty()) order += ",";
        order += keys_[k].expression;
        order += direction;
      }
      TRY_ASSIGN(auto st, conn_.prepare("SELECT r.id FROM " + source.from + " WHERE " +
                                        range(source.conditions, i, before) + " ORDER BY " + order +
                                        " LIMIT 1"));
      bindRange(st, i);
      TRY_ASSIGN(bool row, st.step());
      if (row) return st.int64(0);
    }
    return int64_t{0};
  }

 private:
  // The filter, keys 1..i-1 equal to the requirement's and key i on the chosen side of it.
  std::string range(std::string sql, size_t i, bool before) const {
    for (size_t k = 0; k < i; ++k) {
      sql += " AND ";
      sql += keys_[k].expression;
      sql += "=?";
    }
    sql += " AND ";
    sql += keys_[i].expression;
    sql += (before != desc_) ? "<?" : ">?";
    return sql;
  }

  void bindRange(db::Stmt& st, size_t i) const {
    bindArgs(st, p_.where.args);
    std::vector<SqlArg> keys(values_.begin(), values_.begin() + static_cast<long>(i) + 1);
    bindArgs(st, keys, static_cast<int>(p_.where.args.size()) + 1);
  }

  db::Conn& conn_;
  const PreparedFilter& p_;
  const Filter& f_;
  std::vector<OrderKey> keys_;
  bool desc_;
  std::vector<SqlArg> values_;
};

}  // namespace

Status requirementNavigationHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(Filter filter, parseFilter(r));
  TRY(filterSQL(filter));
  TRY(requirementOrder(filter));

  Navigation out;
  auto conn = app.db().acquire();
  // Several statements, one state.
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(PreparedFilter p, prepareFilter(*conn, filter));
  Neighbourhood around(*conn, p, filter);
  TRY_ASSIGN(bool listed, around.locate(id));
  // Outside the filtered list (or absent): all four stay 0.
  if (listed) {
    if (p.keywordOnly) {
      out.total = *p.hits;
    } else {
      TRY_ASSIGN(auto st, conn->prepare("SELECT COUNT(*) FROM requirements r WHERE " +
                                        p.conditions(HitsUse::kDrive)));
      bindArgs(st, p.where.args);
      TRY_ASSIGN(bool row, st.step());
      if (row) out.total = st.int64(0);
    }
    TRY_ASSIGN(int64_t before, around.countBefore());
    out.position = before + 1;
    TRY_ASSIGN(out.previous, around.neighbour(true));
    TRY_ASSIGN(out.next, around.neighbour(false));
  }
  tx.rollback();  // nothing was written
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
