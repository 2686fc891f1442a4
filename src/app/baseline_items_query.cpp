// The list's conditions on a baseline's frozen data.
#include "app/baseline_items_query.h"

#include <string>

#include "app/baseline_store.h"
#include "app/revision_store.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// The head of a frozen reference condition of `kind`, as `alias`.
std::string frozenRefs(std::string_view alias, std::string_view kind) {
  // The returned text stops inside two open parentheses, EXISTS( and IN (. Whoever uses it must
  // append the ids and close both, plus one more for the platform and model heads, which open an
  // outer group. `kind` is spliced in as a literal, so pass the kFrozen constants here and no
  // request text.
  std::string a(alias);
  return "EXISTS(SELECT 1 FROM frozen_refs " + a + " WHERE " + a + ".requirement_id=r.id AND " + a +
         ".version=r.version AND " + a + ".kind='" + std::string(kind) + "' AND " + a +
         ".ref_id IN (";
}

// Gathers into the connection's temp.baseline_text_hits the frozen requirements of the baseline
// whose version is no longer current and whose sections then contained the keyword.
Status collectStaleTextHits(db::Conn& conn, int64_t baselineId, std::string_view keyword) {
  // The temp table outlives the call on this connection, so hits left by an earlier query are
  // cleared first.
  TRY(
      conn.execScript("CREATE TEMP TABLE IF NOT EXISTS baseline_text_hits(id INTEGER PRIMARY "
                      "KEY);\nDELETE FROM temp.baseline_text_hits;"));
  if (keyword.empty()) return {};
  std::vector<FrozenItem> stale;
  {
    // In SQLite, CROSS JOIN fixes the order: the baseline's items are walked and each live
    // requirement is looked up by id.
    TRY_ASSIGN(auto st, conn.prepare("SELECT b.id,b.version FROM baseline_items b CROSS JOIN "
                                     "requirements c ON c.id=b.id WHERE b.baseline_id=? AND "
                                     "c.version<>b.version"));
    st.bind(1, baselineId);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      stale.push_back({st.int64(0), st.int64(1)});
    }
  }
  // The pairs were collected first, so the select is finished before revisions are read and hits
  // written on the same connection.
  for (const FrozenItem& item : stale) {
    TRY_ASSIGN(Requirement then, revisionRequirement(conn, item.id, item.version));
    for (const Section& s : then.sections) {
      if (!likeContains(s.content_text, keyword)) continue;
      TRY(conn.exec("INSERT INTO temp.baseline_text_hits(id) VALUES(?)", item.id));
      // One matching section is enough, and a second insert of the same id would break the primary
      // key.
      break;
    }
  }
  return {};
}

}  // namespace

const FilterTables& frozenTables() {
  // An item frozen at version 3 while the requirement is now at 5 fails the version test, so its
  // live sections are ignored and it matches through the temp table alone.
  static const std::string keyword =
      "(EXISTS(SELECT 1 FROM requirements c WHERE c.id=r.id AND c.version=r.version AND "
      "EXISTS(SELECT 1 FROM description_sections s WHERE s.requirement_id=r.id AND "
      "s.content_text LIKE ? ESCAPE '\\')) OR r.id IN (SELECT id FROM temp.baseline_text_hits))";
  static const std::string platforms =
      "(r.platform_scope='all' OR " + frozenRefs("p", kFrozenPlatform);
  static const std::string models = "(r.model_scope='all' OR " + frozenRefs("m", kFrozenModel);
  static const std::string tags = frozenRefs("t", kFrozenTag);
  static const std::string sectionTags = frozenRefs("s", kFrozenSectionTag);
  static const FilterTables tables{keyword, platforms, models, tags, sectionTags};
  return tables;
}

bool likeContains(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return true;
  // A plain substring search takes % and _ literally, as the escaped LIKE does: "5v_IN" is found
  // in "Max 5V_in", but not in "Max 5Vxin".
  return text::asciiLower(text).find(text::asciiLower(keyword)) != std::string::npos;
}

Result<FrozenPage> queryBaselineItems(db::Conn& conn, int64_t baselineId, int64_t limit,
                                      int64_t offset, const Filter& f) {
  TRY_ASSIGN(std::string order, requirementOrder(f));
  TRY_ASSIGN(FilterSQL where, boundFilterSQL(conn, f, frozenTables()));
  std::string_view keyword = text::trimSpace(f.keyword);
  // This must precede both prepares below, because the keyword condition names the temp table and
  // a new connection does not have it yet.
  if (!keyword.empty()) TRY(collectStaleTextHits(conn, baselineId, keyword));
  const std::string conditions = "r.baseline_id=? AND " + where.conditions;

  FrozenPage page;
  if (where.conditions == "1=1") {
    // Without a condition every item counts, as the baseline recorded.
    TRY_ASSIGN(page.total,
               conn.queryInt64("SELECT requirement_count FROM baselines WHERE id=?", baselineId));
  } else {
    TRY_ASSIGN(auto st, conn.prepare("SELECT COUNT(*) FROM baseline_items r WHERE " + conditions));
    st.bind(1, baselineId);
    bindArgs(st, where.args, 2);
    TRY_ASSIGN(bool row, st.step());
    if (row) page.total = st.int64(0);
  }
  TRY_ASSIGN(auto st, conn.prepare("SELECT r.id,r.version FROM baseline_items r WHERE " +
                                   conditions + " ORDER BY " + order + " LIMIT ? OFFSET ?"));
  st.bind(1, baselineId);
  bindArgs(st, where.args, 2);
  // Parameter 1 is the baseline and the filter's arguments start at 2. With three arguments they
  // take 2 to 4, so the limit is 5 and the offset 6.
  const int next = static_cast<int>(where.args.size()) + 2;
  st.bind(next, limit);
  st.bind(next + 1, offset);
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    page.items.push_back({st.int64(0), st.int64(1)});
  }
  return page;
}

}  // namespace vantrel::app
