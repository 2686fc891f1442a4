// The revisions table: recording (whole or delta frames), reading a chain back, and the page.
#include "app/revision_store.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/requirement_load.h"
#include "app/revision_codec.h"
#include "app/revision_compare.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS requirement_revisions("
    "requirement_id INTEGER NOT NULL,version INTEGER NOT NULL,recorded_at TEXT NOT NULL,"
    "actor TEXT NOT NULL DEFAULT '',kind TEXT NOT NULL,restored_from INTEGER,"
    "base_version INTEGER,content BLOB NOT NULL,changes TEXT NOT NULL,"
    "PRIMARY KEY(requirement_id,version))";

// A snapshot read back, and how many frames it took.
struct Decoded {
  std::string text;
  int frames = 0;
};

// Follows base_version down to the whole frame, then decodes upwards.
Result<Decoded> decodeChain(db::Conn& conn, int64_t id, int64_t version) {
  std::vector<std::string> frames;
  for (int64_t v = version;;) {
    TRY_ASSIGN(auto st, conn.prepare("SELECT base_version,content FROM requirement_revisions "
                                     "WHERE requirement_id=? AND version=?"));
    st.bindAll(id, v);
    TRY_ASSIGN(bool row, st.step());
    if (!row) {
      if (frames.empty()) return Error::noRows();
      return Error::failure("revision " + std::to_string(v) + " of requirement " +
                            std::to_string(id) + " is missing from its chain");
    }
    auto base = st.optionalInt64(0);
    frames.push_back(st.text(1));
    if (!base) break;
    if (*base >= v || frames.size() > 2 * kWholeEvery) {
      return Error::failure("revision chain of requirement " + std::to_string(id) + " is damaged");
    }
    v = *base;
  }
  Decoded out;
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    TRY_ASSIGN(out.text, decodeSnapshot(*frame, out.text));
    ++out.frames;
  }
  return out;
}

// The kept entry of `version` when the stored frame confirms it.
Result<std::optional<RevisionCache::Entry>> confirmedLast(RevisionCache& cache, db::Conn& conn,
                                                          int64_t id, int64_t version) {
  auto entry = cache.find(id, version);
  if (!entry) return entry;
  TRY_ASSIGN(auto st, conn.prepare("SELECT content FROM requirement_revisions WHERE "
                                   "requirement_id=? AND version=?"));
  st.bindAll(id, version);
  TRY_ASSIGN(bool row, st.step());
  if (!row || st.text(0) != entry->frame) return std::optional<RevisionCache::Entry>();
  return entry;
}

Result<Requirement> parseSnapshot(std::string_view snapshot) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(snapshot, ec);
  Requirement r;
  if (ec || !json::readIgnoringUnknown(v, r)) return Error::failure("revision snapshot unreadable");
  return r;
}

// Instants as the service writes them, compared without their Z: fractions of different lengths
// then sort chronologically as text.
bool instantBefore(std::string_view a, std::string_view b) {
  if (a.ends_with('Z')) a.remove_suffix(1);
  if (b.ends_with('Z')) b.remove_suffix(1);
  return a < b;
}

// One entry of the history by its merge key: a revision's version or a link event's ID, with its
// instant. Lists of these are read newest first, up to a limit.
struct EntryKey {
  int64_t key = 0;
  std::string at;
};
constexpr std::string_view kRevisionKeysSQL =
    "SELECT version,recorded_at FROM requirement_revisions WHERE requirement_id=? "
    "ORDER BY version DESC LIMIT ?";
constexpr std::string_view kEventKeysSQL =
    "SELECT id,at FROM requirement_link_events WHERE requirement_id=? "
    "ORDER BY rtrim(at,'Z') DESC,id DESC LIMIT ?";

Result<std::vector<EntryKey>> entryKeys(db::Conn& conn, std::string_view sql, int64_t id,
                                        int64_t limit) {
  std::vector<EntryKey> out;
  TRY_ASSIGN(auto st, conn.prepare(sql));
  st.bindAll(id, limit);
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) return out;
    out.push_back({st.int64(0), st.text(1)});
  }
}

// An entry of the page: whether it is a link event, and its place in its list of keys.
struct PagePlace {
  bool event = false;
  size_t at = 0;
};

// The full rows of the page's entries of one kind (`events` or revisions), by key: `sql` takes
// the requirement and a JSON array of the keys, and `fill` makes a history item of a row whose
// first column is the key.
template <class Fill>
Result<std::map<int64_t, Revision>> pageRows(db::Conn& conn, std::string_view sql, int64_t id,
                                             const std::vector<EntryKey>& keys,
                                             const std::vector<PagePlace>& places, bool events,
                                             Fill fill) {
  std::map<int64_t, Revision> out;
  std::string ids;
  for (const PagePlace& place : places) {
    if (place.event == events)
      ids += (ids.empty() ? "[" : ",") + std::to_string(keys[place.at].key);
  }
  if (ids.empty()) return out;
  TRY_ASSIGN(auto st, conn.prepare(sql));
  st.bindAll(id, ids + "]");
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) return out;
    fill(st, out[st.int64(0)]);
  }
}

constexpr std::string_view kPageRevisionsSQL =
    "SELECT version,recorded_at,actor,kind,restored_from,changes FROM requirement_revisions "
    "WHERE requirement_id=? AND version IN (SELECT value FROM json_each(?))";
constexpr std::string_view kPageEventsSQL =
    "SELECT id,version,at,actor,action,link_id,role,direction,other_id,other_code,other_name "
    "FROM requirement_link_events WHERE requirement_id=? AND id IN (SELECT value FROM "
    "json_each(?))";

void fillRevision(const db::Stmt& st, Revision& r) {
  r.version = st.int64(0);
  r.recorded_at = st.text(1);
  r.actor = st.text(2);
  r.kind = st.text(3);
  r.restored_from = st.optionalInt64(4);
  r.changes.text = st.text(5);
}

void fillEvent(const db::Stmt& st, Revision& e) {
  e.version = st.int64(1);
  e.recorded_at = st.text(2);
  e.actor = st.text(3);
  e.kind = st.text(4);
  e.changes.text = "[]";
  e.link = RevisionLink{st.int64(5), st.text(6), st.text(7),
                        RevisionLinkOther{st.int64(8), st.text(9), st.text(10)}};
}

}  // namespace

bool RawJson::readJson(const boost::json::value& j, RawJson& out, json::ReadFault*) {
  out.text = boost::json::serialize(j);
  return true;
}

Status prepareRevisions(db::Conn& conn) {
  return conn.execScript(kSchema);
}

Status recordRevision(RevisionCache& cache, db::Conn& conn, int64_t id, std::string_view kind,
                      std::string_view actor, std::optional<int64_t> restoredFrom) {
  TRY_ASSIGN(Requirement now, loadRequirement(conn, id));
  std::string snapshot = json::toJson(now);

  std::optional<int64_t> base;
  std::string content;
  std::string changes = "[]";
  TRY_ASSIGN(auto st, conn.prepare("SELECT version FROM requirement_revisions WHERE "
                                   "requirement_id=? AND version<? ORDER BY version DESC LIMIT 1"));
  st.bindAll(id, now.version);
  TRY_ASSIGN(bool hasPrevious, st.step());
  int frames = 1;
  if (hasPrevious) {
    int64_t previous = st.int64(0);
    TRY_ASSIGN(auto kept, confirmedLast(cache, conn, id, previous));
    if (!kept) {
      TRY_ASSIGN(Decoded d, decodeChain(conn, id, previous));
      TRY_ASSIGN(Requirement r, parseSnapshot(d.text));
      kept = RevisionCache::Entry{previous, std::move(d.text), std::move(r), d.frames, {}};
    }
    json::Writer w;
    w.value(summarizeChanges(kept->record, now));
    changes = w.take();
    // After a gap the chain starts again: a delta is only ever against the version before.
    if (previous == now.version - 1 && kept->frames < kWholeEvery) {
      TRY_ASSIGN(content, encodeSnapshot(snapshot, kept->snapshot));
      base = previous;
      frames = kept->frames + 1;
    }
  }
  if (!base) {
    TRY_ASSIGN(content, encodeSnapshot(snapshot));
  }
  TRY(conn.exec(
      "INSERT INTO requirement_revisions(requirement_id,version,recorded_at,actor,kind,"
      "restored_from,base_version,content,changes) "
      "VALUES(?,?,?,?,?,?,?,CAST(? AS BLOB),?)",
      id, now.version, timeutil::timestamp(), actor, kind, restoredFrom, base, content, changes));
  const int64_t version = now.version;
  cache.keep(id, {version, std::move(snapshot), std::move(now), frames, std::move(content)});
  return {};
}

Result<bool> recordFirstKnown(RevisionCache& cache, db::Conn& conn, int64_t id) {
  TRY_ASSIGN(int64_t missing,
             conn.queryInt64("SELECT COUNT(*) FROM requirements r WHERE r.id=? AND NOT EXISTS("
                             "SELECT 1 FROM requirement_revisions v WHERE v.requirement_id=r.id "
                             "AND v.version=r.version)",
                             id));
  if (missing == 0) return false;
  TRY(recordRevision(cache, conn, id, kRevisionFirstKnown, "", std::nullopt));
  return true;
}

Result<std::string> revisionSnapshot(db::Conn& conn, int64_t id, int64_t version) {
  TRY_ASSIGN(Decoded d, decodeChain(conn, id, version));
  return std::move(d.text);
}

Result<Requirement> revisionRequirement(db::Conn& conn, int64_t id, int64_t version) {
  TRY_ASSIGN(Decoded d, decodeChain(conn, id, version));
  return parseSnapshot(d.text);
}

Result<RevisionPage> revisionPage(db::Conn& conn, int64_t id, int64_t page, int64_t pageSize) {
  RevisionPage out;
  out.page = page;
  out.page_size = pageSize;
  TRY(conn.queryInt64("SELECT 1 FROM requirements WHERE id=?", id));
  TRY_ASSIGN(int64_t revisions, conn.queryInt64("SELECT COUNT(*) FROM requirement_revisions "
                                                "WHERE requirement_id=?",
                                                id));
  TRY_ASSIGN(int64_t events, conn.queryInt64("SELECT COUNT(*) FROM requirement_link_events "
                                             "WHERE requirement_id=?",
                                             id));
  out.total = revisions + events;
  // The page's place in the merged list is found from the merge keys alone, both lists from
  // their newest up to the page's end; one revision more tells the gap before the page's oldest
  // revision. Only the page's own rows are read in full.
  const int64_t end = page * pageSize;
  TRY_ASSIGN(std::vector<EntryKey> revisionKeys, entryKeys(conn, kRevisionKeysSQL, id, end + 1));
  std::vector<EntryKey> eventKeys;
  if (events > 0) {
    TRY_ASSIGN(eventKeys, entryKeys(conn, kEventKeysSQL, id, end));
  }
  std::vector<PagePlace> places;
  size_t r = 0, e = 0;
  for (int64_t at = 0; at < end && (r < revisionKeys.size() || e < eventKeys.size()); ++at) {
    // An event comes before the revisions recorded before it (or at the same instant: the
    // link changed after the version was written).
    const bool takeEvent =
        e < eventKeys.size() &&
        (r >= revisionKeys.size() || !instantBefore(eventKeys[e].at, revisionKeys[r].at));
    const PagePlace place{takeEvent, takeEvent ? e++ : r++};
    if (at >= end - pageSize) places.push_back(place);
  }
  TRY_ASSIGN(auto revisionRows,
             pageRows(conn, kPageRevisionsSQL, id, revisionKeys, places, false, fillRevision));
  TRY_ASSIGN(auto eventRows,
             pageRows(conn, kPageEventsSQL, id, eventKeys, places, true, fillEvent));
  for (const PagePlace& place : places) {
    // The transaction keeps the rows the keys were read from.
    auto& rows = place.event ? eventRows : revisionRows;
    auto found = rows.find((place.event ? eventKeys : revisionKeys)[place.at].key);
    if (found == rows.end()) return Error::failure("history entry vanished while read");
    Revision& next = found->second;
    if (place.event) {
      out.items.push_back(std::move(next));
      continue;
    }
    // The gaps look at the revisions only.
    if (place.at + 1 < revisionKeys.size()) {
      const int64_t older = revisionKeys[place.at + 1].key;
      if (older + 1 < next.version)
        next.unrecorded_before = VersionRange{older + 1, next.version - 1};
    } else if (static_cast<int64_t>(revisionKeys.size()) <= end && next.version > 1) {
      // The oldest revision: versions before it from version 1 on were never recorded.
      next.unrecorded_before = VersionRange{1, next.version - 1};
    }
    out.items.push_back(std::move(next));
  }
  return out;
}

Result<RevisionHead> revisionHead(db::Conn& conn, int64_t id, int64_t version) {
  TRY_ASSIGN(auto st, conn.prepare("SELECT recorded_at,actor,kind FROM requirement_revisions "
                                   "WHERE requirement_id=? AND version=?"));
  st.bindAll(id, version);
  TRY_ASSIGN(bool row, st.step());
  if (!row) return Error::noRows();
  return RevisionHead{version, st.text(0), st.text(1), st.text(2)};
}

}  // namespace vantrel::app
