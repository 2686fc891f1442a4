// The revisions table: recording (whole or delta frames), reading a chain back, and the page.
#include "app/revision_store.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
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

// The last revision recorded per requirement, so that the next one is compressed against it
// without decoding its chain. An entry is trusted only when the frame stored for its version is
// byte for byte the one recorded with it: a transaction that rolled back, or another database,
// leaves a different frame or none.
class LastRevisions {
 public:
  struct Entry {
    int64_t version = 0;
    std::string snapshot;
    Requirement record;
    int frames = 0;
    std::string frame;
  };
  std::optional<Entry> find(const db::Conn& conn, int64_t id, int64_t version) {
    std::lock_guard lock(mu_);
    auto it = entries_.find({&conn, id});
    if (it == entries_.end() || it->second.version != version) return std::nullopt;
    return it->second;
  }
  void keep(const db::Conn& conn, int64_t id, Entry entry) {
    std::lock_guard lock(mu_);
    Key key{&conn, id};
    forget(key);
    if (entry.snapshot.size() > kMaxBytes / 4) return;
    bytes_ += entry.snapshot.size();
    order_.push_back(key);
    entries_.emplace(key, std::move(entry));
    while (bytes_ > kMaxBytes || entries_.size() > kMaxEntries) forget(order_.front());
  }

 private:
  using Key = std::pair<const db::Conn*, int64_t>;
  static constexpr size_t kMaxBytes = size_t{32} << 20;
  static constexpr size_t kMaxEntries = 256;
  void forget(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    bytes_ -= it->second.snapshot.size();
    entries_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), key));
  }
  std::mutex mu_;
  std::map<Key, Entry> entries_;
  std::deque<Key> order_;  // oldest first
  size_t bytes_ = 0;
};

LastRevisions& lastRevisions() {
  static LastRevisions kept;
  return kept;
}

// The kept entry of `version` when the stored frame confirms it.
Result<std::optional<LastRevisions::Entry>> confirmedLast(db::Conn& conn, int64_t id,
                                                          int64_t version) {
  auto entry = lastRevisions().find(conn, id, version);
  if (!entry) return entry;
  TRY_ASSIGN(auto st, conn.prepare("SELECT content FROM requirement_revisions WHERE "
                                   "requirement_id=? AND version=?"));
  st.bindAll(id, version);
  TRY_ASSIGN(bool row, st.step());
  if (!row || st.text(0) != entry->frame) return std::optional<LastRevisions::Entry>();
  return entry;
}

Result<Requirement> parseSnapshot(std::string_view snapshot) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(snapshot, ec);
  Requirement r;
  if (ec || !json::readIgnoringUnknown(v, r)) return Error::failure("revision snapshot unreadable");
  return r;
}

}  // namespace

bool RawJson::readJson(const boost::json::value& j, RawJson& out, json::ReadFault*) {
  out.text = boost::json::serialize(j);
  return true;
}

Status prepareRevisions(db::Conn& conn) {
  return conn.execScript(kSchema);
}

Status recordRevision(db::Conn& conn, int64_t id, std::string_view kind, std::string_view actor,
                      std::optional<int64_t> restoredFrom) {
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
    TRY_ASSIGN(auto kept, confirmedLast(conn, id, previous));
    if (!kept) {
      TRY_ASSIGN(Decoded d, decodeChain(conn, id, previous));
      TRY_ASSIGN(Requirement r, parseSnapshot(d.text));
      kept = LastRevisions::Entry{previous, std::move(d.text), std::move(r), d.frames, {}};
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
  lastRevisions().keep(conn, id,
                       {version, std::move(snapshot), std::move(now), frames, std::move(content)});
  return {};
}

Result<bool> recordFirstKnown(db::Conn& conn, int64_t id) {
  TRY_ASSIGN(int64_t missing,
             conn.queryInt64("SELECT COUNT(*) FROM requirements r WHERE r.id=? AND NOT EXISTS("
                             "SELECT 1 FROM requirement_revisions v WHERE v.requirement_id=r.id "
                             "AND v.version=r.version)",
                             id));
  if (missing == 0) return false;
  TRY(recordRevision(conn, id, kRevisionFirstKnown, "", std::nullopt));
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
  TRY_ASSIGN(
      out.total,
      conn.queryInt64("SELECT COUNT(*) FROM requirement_revisions WHERE requirement_id=?", id));
  // One row more than the page: the version recorded before the page's last item tells its gap.
  TRY_ASSIGN(auto st, conn.prepare("SELECT version,recorded_at,actor,kind,restored_from,changes "
                                   "FROM requirement_revisions WHERE requirement_id=? "
                                   "ORDER BY version DESC LIMIT ? OFFSET ?"));
  st.bindAll(id, pageSize + 1, (page - 1) * pageSize);
  std::optional<int64_t> following;  // the version of the next older row, once read
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    int64_t version = st.int64(0);
    if (!out.items.empty()) {
      Revision& newer = out.items.back();
      if (version + 1 < newer.version)
        newer.unrecorded_before = VersionRange{version + 1, newer.version - 1};
    }
    if (static_cast<int64_t>(out.items.size()) == pageSize) {
      following = version;
      break;
    }
    Revision r;
    r.version = version;
    r.recorded_at = st.text(1);
    r.actor = st.text(2);
    r.kind = st.text(3);
    r.restored_from = st.optionalInt64(4);
    r.changes.text = st.text(5);
    out.items.push_back(std::move(r));
  }
  // The oldest revision: versions before it from version 1 on were never recorded.
  if (!following && !out.items.empty() && out.items.back().version > 1) {
    out.items.back().unrecorded_before = VersionRange{1, out.items.back().version - 1};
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
