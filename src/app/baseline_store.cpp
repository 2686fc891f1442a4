// The baseline tables: created with the first baseline; creation, reading, renaming, deleting.
#include "app/baseline_store.h"

#include <boost/json/parse.hpp>

#include <utility>

#include "app/api.h"
#include "base/text.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

// IDs are never reused, so that a link to a deleted baseline cannot open another one. The
// order indexes follow orderKeys' expressions so that a page walks an index; the table's
// key ends every one of them as the list's tie-break on r.id.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS baselines("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL UNIQUE,description TEXT NOT NULL "
    "DEFAULT '',"
    "created_at TEXT NOT NULL,created_by TEXT NOT NULL DEFAULT '',filter TEXT NOT NULL,"
    "requirement_count INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS baseline_items("
    "baseline_id INTEGER NOT NULL,id INTEGER NOT NULL,version INTEGER NOT NULL,"
    "requirement_code TEXT NOT NULL,domain_sequence INTEGER NOT NULL,name TEXT NOT NULL,"
    "status TEXT NOT NULL,registered_on TEXT NOT NULL,created_at TEXT NOT NULL,"
    "domain_id INTEGER NOT NULL,type_id INTEGER NOT NULL,platform_scope TEXT NOT NULL,"
    "model_scope TEXT NOT NULL,PRIMARY KEY(baseline_id,id)) WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS baseline_items_code ON "
    "baseline_items(baseline_id,rtrim(requirement_code,'0123456789'),domain_sequence);\n"
    "CREATE INDEX IF NOT EXISTS baseline_items_name ON "
    "baseline_items(baseline_id,name COLLATE NOCASE);\n"
    "CREATE INDEX IF NOT EXISTS baseline_items_created ON "
    "baseline_items(baseline_id,rtrim(created_at,'Z'));\n"
    "CREATE TABLE IF NOT EXISTS frozen_refs("
    "requirement_id INTEGER NOT NULL,version INTEGER NOT NULL,kind TEXT NOT NULL,"
    "ref_id INTEGER NOT NULL,PRIMARY KEY(requirement_id,version,kind,ref_id)) WITHOUT ROWID;";

// readRow reads these columns by position, so a change in their order has to be made there too.
constexpr std::string_view kColumns =
    "id,name,description,created_at,created_by,requirement_count,filter";

// The frozen scalars, in baseline_items' column order after baseline_id.
constexpr std::string_view kItemColumns =
    "id,version,requirement_code,domain_sequence,name,status,registered_on,created_at,"
    "domain_id,type_id,platform_scope,model_scope";

// Where each kind of frozen reference is read from the live tables.
struct RefSource {
  std::string_view kind;
  std::string_view join;  // the live table as `x`, joined to the item `b`
  // The column of `x` that supplies ref_id. Like `join` it is spliced into the statement as text,
  // while `kind` is bound as a value.
  std::string_view ref;
};
// Several sections of a requirement can carry the same section tag; the INSERT OR IGNORE in
// createBaseline reduces them to one row. Sections without a tag are left out by the join, since
// ref_id cannot be null.
constexpr RefSource kRefSources[] = {
    {kFrozenPlatform, "requirement_platforms x ON x.requirement_id=b.id", "x.platform_id"},
    {kFrozenModel, "requirement_models x ON x.requirement_id=b.id", "x.model_id"},
    {kFrozenTag, "requirement_tags x ON x.requirement_id=b.id", "x.tag_id"},
    {kFrozenSectionTag,
     "description_sections x ON x.requirement_id=b.id AND x.section_tag_id IS NOT NULL",
     "x.section_tag_id"},
};

Error baselineNotFound() {
  return Error::api(404, std::string(kCodeNotFound), std::string(kMsgBaselineNotFound));
}

Baseline readRow(const db::Stmt& st) {
  Baseline b;
  b.id = st.int64(0);
  b.name = st.text(1);
  b.description = st.text(2);
  b.created_at = st.text(3);
  b.created_by = st.text(4);
  b.requirement_count = st.int64(5);
  // The filter stays raw JSON text here; storedFilter parses it when its members are needed.
  b.filter.text = st.text(6);
  return b;
}

// 409 when another baseline than `except` has the name.
Status checkNameFree(db::Conn& conn, std::string_view name, int64_t except) {
  // The column has the default collation, so names that differ in case count as different. The
  // UNIQUE constraint would refuse a duplicate as well, but asking first yields the conflict
  // answer with its message.
  TRY_ASSIGN(int64_t taken, conn.queryInt64("SELECT COUNT(*) FROM baselines WHERE name=? AND id<>?",
                                            name, except));
  if (taken > 0) return conflictError(std::string(kMsgBaselineNameTaken));
  return {};
}

// Records first_known revisions for the matches whose current version has none, so that every
// frozen version can be read back.
Status recordMissingRevisions(RevisionCache& cache, db::Conn& conn, const PreparedFilter& p) {
  std::vector<int64_t> missing;
  {
    // This uses the same conditions and arguments as the insert into baseline_items, so inside one
    // transaction both see the same requirements.
    TRY_ASSIGN(auto st, conn.prepare("SELECT r.id FROM requirements r WHERE " +
                                     p.conditions(HitsUse::kDrive) +
                                     " AND NOT EXISTS(SELECT 1 FROM requirement_revisions v "
                                     "WHERE v.requirement_id=r.id AND v.version=r.version)"));
    bindArgs(st, p.where.args);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      missing.push_back(st.int64(0));
    }
  }
  // The ids are gathered before any revision is recorded, so the select is not reading
  // requirement_revisions while rows are added to it.
  for (int64_t id : missing) TRY(recordFirstKnown(cache, conn, id));
  return {};
}

}  // namespace

Result<std::string> baselineName(std::string_view name) {
  std::string_view trimmed = text::trimSpace(name);
  if (trimmed.empty()) return validationError(std::string(kMsgBaselineNameEmpty));
  // The limit counts characters after trimming, not bytes: 100 Chinese characters take 300 bytes
  // in UTF-8 and still pass.
  if (text::runeCount(trimmed) > kMaxBaselineName) {
    return validationError(std::string(kMsgBaselineNameLong));
  }
  return std::string(trimmed);
}

Status checkBaselineDescription(std::string_view description) {
  // Unlike the name, the description is neither trimmed nor required, so an empty one passes.
  if (text::runeCount(description) > kMaxBaselineDescription) {
    return validationError(std::string(kMsgBaselineDescriptionLong));
  }
  return {};
}

Result<bool> hasBaselines(db::Conn& conn) {
  // Preparing a statement on a missing table fails in SQLite, so readers ask the schema first and
  // can answer "none" or 404 instead.
  TRY_ASSIGN(int64_t n, conn.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                        "AND name='baselines'"));
  return n > 0;
}

// Writes the baseline row, then its items, then their references, as each step needs the one
// before. A failure on the way leaves earlier writes in the transaction, so the caller must roll
// back on any error.
Result<Baseline> createBaseline(RevisionCache& cache, db::Conn& conn, std::string_view name,
                                std::string_view description, const Filter& filter,
                                std::string_view actor) {
  Baseline b;
  TRY_ASSIGN(b.name, baselineName(name));
  TRY(checkBaselineDescription(description));
  b.description = std::string(description);
  b.created_by = std::string(actor);
  b.created_at = timeutil::timestamp();
  b.filter.text = json::toJson(filter);
  // The filter is prepared before the first write, so an invalid one fails with the database
  // untouched.
  TRY_ASSIGN(PreparedFilter p, prepareFilter(conn, filter));

  // The name check below queries baselines, so the tables must exist by then. Later calls find
  // them in place and change nothing.
  TRY(conn.execScript(kSchema));
  // AUTOINCREMENT ids start at 1, so 0 excludes no baseline from the check.
  TRY(checkNameFree(conn, b.name, 0));
  TRY(recordMissingRevisions(cache, conn, p));
  TRY(
      conn.exec("INSERT INTO baselines(name,description,created_at,created_by,filter,"
                "requirement_count) VALUES(?,?,?,?,?,0)",
                b.name, b.description, b.created_at, b.created_by, b.filter.text));
  // Read at once, because a later insert on this connection into a rowid table would replace the
  // value.
  b.id = conn.lastInsertRowid();

  {
    std::string columns(kItemColumns);
    std::string select;
    // Puts ",r." before each column name: "id,version,..." becomes ",r.id,r.version,...". The
    // leading comma follows the ? that stands for baseline_id, and the last name has no comma
    // after it, which empties `rest` and ends the loop. Deriving both lists from kItemColumns
    // keeps targets and sources in the same order.
    for (std::string_view rest = kItemColumns; !rest.empty();) {
      size_t comma = rest.find(',');
      select += ",r.";
      select += rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    TRY_ASSIGN(auto st, conn.prepare("INSERT INTO baseline_items(baseline_id," + columns +
                                     ") SELECT ?" + select + " FROM requirements r WHERE " +
                                     p.conditions(HitsUse::kDrive)));
    st.bind(1, b.id);
    bindArgs(st, p.where.args, 2);
    TRY(st.run());
    // The count covers the latest insert, so it is taken before another statement runs.
    b.requirement_count = conn.changes();
  }
  // The baseline row, and possibly the new tables, are already written at this point; the caller's
  // rollback removes them.
  if (b.requirement_count == 0) return validationError(std::string(kMsgBaselineEmpty));
  TRY(conn.exec("UPDATE baselines SET requirement_count=? WHERE id=?", b.requirement_count, b.id));

  // The live rows hold exactly the frozen versions now; a version another baseline froze
  // already has its references.
  for (const RefSource& source : kRefSources) {
    // Needs the item rows, since it takes ids and versions from them. The kind is the first
    // parameter because it stands in the select list, ahead of the baseline id in the WHERE.
    TRY(
        conn.exec("INSERT OR IGNORE INTO frozen_refs(requirement_id,version,kind,ref_id) "
                  "SELECT b.id,b.version,?," +
                      std::string(source.ref) + " FROM baseline_items b CROSS JOIN " +
                      std::string(source.join) + " WHERE b.baseline_id=?",
                  source.kind, b.id));
  }
  return b;
}

Result<Baseline> readBaseline(db::Conn& conn, int64_t id) {
  TRY_ASSIGN(bool tables, hasBaselines(conn));
  if (!tables) return baselineNotFound();
  TRY_ASSIGN(auto st,
             conn.prepare("SELECT " + std::string(kColumns) + " FROM baselines WHERE id=?"));
  st.bind(1, id);
  TRY_ASSIGN(bool row, st.step());
  if (!row) return baselineNotFound();
  return readRow(st);
}

Result<BaselinePage> baselinePage(db::Conn& conn, int64_t page, int64_t pageSize) {
  BaselinePage out;
  out.page = page;
  out.page_size = pageSize;
  TRY_ASSIGN(bool tables, hasBaselines(conn));
  // Without tables the answer is an empty page with total 0, still carrying the requested page and
  // size.
  if (!tables) return out;
  TRY_ASSIGN(out.total, conn.queryInt64("SELECT COUNT(*) FROM baselines"));
  TRY_ASSIGN(auto st, conn.prepare("SELECT " + std::string(kColumns) +
                                   " FROM baselines ORDER BY id DESC LIMIT ? OFFSET ?"));
  // Pages count from 1: page 3 of size 20 skips 40 rows.
  st.bindAll(pageSize, pageSize * (page - 1));
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    out.items.push_back(readRow(st));
  }
  return out;
}

Status renameBaseline(db::Conn& conn, int64_t id, const std::optional<std::string>& name,
                      const std::optional<std::string>& description) {
  // Supplies the 404 and the current values, so that a member not given is written back unchanged.
  // An empty description clears the old one, whereas an empty name is refused.
  TRY_ASSIGN(Baseline b, readBaseline(conn, id));
  if (name) {
    TRY_ASSIGN(b.name, baselineName(*name));
    // Passing the baseline's own id lets it keep its present name.
    TRY(checkNameFree(conn, b.name, id));
  }
  if (description) {
    TRY(checkBaselineDescription(*description));
    b.description = *description;
  }
  TRY(conn.exec("UPDATE baselines SET name=?,description=? WHERE id=?", b.name, b.description, id));
  return {};
}

Status deleteBaseline(db::Conn& conn, int64_t id) {
  // Besides giving the 404, this ensures the tables exist before the deletes name them.
  TRY(readBaseline(conn, id));
  // Another baseline holds the same version when its key (baseline, id) has it: a lookup per
  // other baseline instead of an index on (id, version) that every creation would pay for.
  TRY(
      conn.exec("DELETE FROM frozen_refs WHERE (requirement_id,version) IN ("
                "SELECT b.id,b.version FROM baseline_items b WHERE b.baseline_id=? AND NOT EXISTS("
                "SELECT 1 FROM baselines ob CROSS JOIN baseline_items o ON o.baseline_id=ob.id AND "
                "o.id=b.id WHERE ob.id<>b.baseline_id AND o.version=b.version))",
                id));
  TRY(conn.exec("DELETE FROM baseline_items WHERE baseline_id=?", id));
  TRY(conn.exec("DELETE FROM baselines WHERE id=?", id));
  return {};
}

Result<Filter> storedFilter(const Baseline& b) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(b.filter.text, ec);
  Filter f;
  // Members this code does not know are skipped, but text that is not JSON or does not fit a
  // Filter gives a plain failure rather than an API answer, because the client did not send it.
  if (ec || !json::readIgnoringUnknown(v, f)) return Error::failure("baseline filter unreadable");
  return f;
}

}  // namespace vantrel::app
