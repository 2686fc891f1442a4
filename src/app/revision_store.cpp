// The revisions table: recording (whole or delta frames), reading a chain back, and the page.
#include "app/revision_store.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <utility>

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
  // Both lists from their newest up to the page's end, merged; one revision more than that
  // tells the gap before the page's oldest revision.
  const int64_t end = page * pageSize;
  std::vector<Revision> older;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT version,recorded_at,actor,kind,restored_from,changes "
                                     "FROM requirement_revisions WHERE requirement_id=? "
                                     "ORDER BY version DESC LIMIT ?"));
    st.bindAll(id, end + 1);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      Revision r;
      r.version = st.int64(0);
      r.recorded_at = st.text(1);
      r.actor = st.text(2);
      r.kind = st.text(3);
      r.restored_from = st.optionalInt64(4);
      r.changes.text = st.text(5);
      older.push_back(std::move(r));
    }
  }
  // The gaps look at the revisions only.
  for (size_t i = 0; i < older.size(); ++i) {
    Revision& r = older[i];
    if (i + 1 < older.size()) {
      if (older[i + 1].version + 1 < r.version)
        r.unrecorded_before = VersionRange{older[i + 1].version + 1, r.version - 1};
    } else if (static_cast<int64_t>(older.size()) <= end && r.version > 1) {
      // The oldest revision: versions before it from version 1 on were never recorded.
      r.unrecorded_before = VersionRange{1, r.version - 1};
    }
  }
  std::vector<Revision> linkEvents;
  if (events > 0) {
    TRY_ASSIGN(auto st,
               conn.prepare("SELECT version,at,actor,action,link_id,role,direction,"
                            "other_id,other_code,other_name FROM requirement_link_events "
                            "WHERE requirement_id=? ORDER BY rtrim(at,'Z') DESC,id DESC LIMIT ?"));
    st.bindAll(id, end);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      Revision e;
      e.version = st.int64(0);
      e.recorded_at = st.text(1);
      e.actor = st.text(2);
      e.kind = st.text(3);
      e.changes.text = "[]";
      e.link = RevisionLink{st.int64(4), st.text(5), st.text(6),
                            RevisionLinkOther{st.int64(7), st.text(8), st.text(9)}};
      linkEvents.push_back(std::move(e));
    }
  }
  size_t r = 0, e = 0;
  for (int64_t at = 0; at < end && (r < older.size() || e < linkEvents.size()); ++at) {
    // An event comes before the revisions recorded before it (or at the same instant: the
    // link changed after the version was written).
    bool takeEvent =
        e < linkEvents.size() &&
        (r >= older.size() || !instantBefore(linkEvents[e].recorded_at, older[r].recorded_at));
    Revision& next = takeEvent ? linkEvents[e++] : older[r++];
    if (at >= end - pageSize) out.items.push_back(std::move(next));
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
