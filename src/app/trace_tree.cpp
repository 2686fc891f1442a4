// The impact tree, built breadth first in a flat list and nested at the end.
#include "app/trace_tree.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/link_store.h"

namespace vantrel::app {

namespace {

struct FlatNode {
  TraceNode node;  // without children
  std::vector<size_t> children;
  int64_t level = 0;
  int64_t version = 0;
};

// The children of a whole level: ?1 is a JSON array of the level's IDs in queue order; each row
// is j.key (the parent's place in it), n the next requirement and l the link. The level drives
// the join so that each ID is looked up through its end's unique index. Only the sort keys are
// read: a level can hold a hundred thousand links, which the tree then cuts at its size limit.
std::string levelChildrenSQL(bool down) {
  const std::string self = down ? "target_id" : "source_id";
  const std::string next = down ? "source_id" : "target_id";
  return "SELECT j.key,n.id,rtrim(n.requirement_code,'0123456789'),n.domain_sequence,l.role,"
         "l.id,n.version,l.reviewed_version FROM json_each(?1) j CROSS JOIN requirement_links l "
         "ON l." +
         self + "=j.value JOIN requirements n ON n.id=l." + next + " WHERE l.role IN (" +
         trackedRolesSQL() + ")";
}

// The texts of the kept children: ?1 is a JSON array of their IDs, each row j.key and the texts.
constexpr std::string_view kChildTextsSQL =
    "SELECT j.key,n.requirement_code,n.name,n.status FROM json_each(?1) j CROSS JOIN "
    "requirements n ON n.id=j.value";

// One child row of a level, ordered by the parent's place in the queue, then as the links of one
// requirement: the code's prefix, its sequence, the ID and the role. The sort is done in memory:
// in SQL it carried every row's texts through a sorter that spilled to disk.
struct ChildRow {
  size_t parent = 0;
  std::string prefix;
  int64_t domain_sequence = 0;
  int64_t id = 0;
  std::string role;
  int64_t link_id = 0;
  int64_t version = 0;
  bool suspect = false;
  auto key() const { return std::tie(parent, prefix, domain_sequence, id, role); }
};

// The first `room` child rows of a level in key order, held as a max-heap while they are read so
// that a level's rows are never all in memory; `seen` counts every row, kept or not.
struct LevelCut {
  size_t room = 0;
  size_t seen = 0;
  std::vector<ChildRow> kept;

  static bool byKey(const ChildRow& a, const ChildRow& b) { return a.key() < b.key(); }
  // Whether a row of `parent` can still be kept: once the heap is full, rows of parents later in
  // the queue than its worst row's cannot, and their texts are not read.
  bool admits(size_t parent) const {
    return room > 0 && (kept.size() < room || parent <= kept.front().parent);
  }
  void offer(ChildRow row) {
    if (kept.size() < room) {
      kept.push_back(std::move(row));
      std::push_heap(kept.begin(), kept.end(), byKey);
    } else if (byKey(row, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), byKey);
      kept.back() = std::move(row);
      std::push_heap(kept.begin(), kept.end(), byKey);
    }
  }
  // The kept rows in key order.
  std::vector<ChildRow> sorted() && {
    std::sort_heap(kept.begin(), kept.end(), byKey);
    return std::move(kept);
  }
};

int64_t nest(std::vector<FlatNode>& flat, size_t at, TraceNode& out) {
  out = std::move(flat[at].node);
  out.children.resize(flat[at].children.size());
  int64_t count = 0;
  for (size_t i = 0; i < flat[at].children.size(); ++i) {
    count += 1 + nest(flat, flat[at].children[i], out.children[i]);
  }
  out.descendants = count;
  return count;
}

}  // namespace

Result<TraceTree> traceTree(db::Conn& conn, int64_t id, bool down, int64_t depth,
                            int64_t maxNodes) {
  TraceTree out;
  out.direction = std::string(down ? kTraceDown : kTraceUp);
  out.depth = depth;

  std::vector<FlatNode> flat;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT id,requirement_code,name,status,version FROM "
                                     "requirements WHERE id=?"));
    st.bind(1, id);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return Error::noRows();
    FlatNode root;
    root.node.id = st.int64(0);
    root.node.requirement_code = st.text(1);
    root.node.name = st.text(2);
    root.node.status = st.text(3);
    root.version = st.int64(4);
    flat.push_back(std::move(root));
  }
  std::unordered_set<int64_t> seen{id};
  const std::string sql = levelChildrenSQL(down);
  // One pass per level: its rows sorted parent by parent in queue order, so flat is appended in
  // the same breadth-first order as expanding one node at a time.
  for (size_t begin = 0, end = flat.size(); begin < end && !out.truncated;
       begin = end, end = flat.size()) {
    std::vector<size_t> parents;
    std::string ids = "[";
    for (size_t at = begin; at < end; ++at) {
      if (flat[at].node.repeated || flat[at].level >= depth) continue;
      if (!parents.empty()) ids += ",";
      ids += std::to_string(flat[at].node.id);
      parents.push_back(at);
    }
    ids += "]";
    if (parents.empty()) break;
    // Only the first rows up to the size limit are kept, so only they are held.
    LevelCut cut;
    cut.room = static_cast<size_t>(maxNodes) - flat.size();
    {
      TRY_ASSIGN(auto st, conn.prepare(sql));
      st.bind(1, ids);
      for (;;) {
        TRY_ASSIGN(bool row, st.step());
        if (!row) break;
        ++cut.seen;
        ChildRow r;
        r.parent = parents[static_cast<size_t>(st.int64(0))];
        if (!cut.admits(r.parent)) continue;
        r.id = st.int64(1);
        r.prefix = st.text(2);
        r.domain_sequence = st.int64(3);
        r.role = st.text(4);
        r.link_id = st.int64(5);
        r.version = st.int64(6);
        // Suspect when the link's target moved past the version it was reviewed at: the parent
        // going down, the child going up.
        const int64_t targetVersion = down ? flat[r.parent].version : r.version;
        r.suspect = !st.isNull(7) && targetVersion > st.int64(7);
        cut.offer(std::move(r));
      }
    }
    if (cut.seen > cut.room) out.truncated = true;
    const std::vector<ChildRow> rows = std::move(cut).sorted();
    const size_t first = flat.size();
    std::string childIDs = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
      const ChildRow& r = rows[i];
      if (i > 0) childIDs += ",";
      childIDs += std::to_string(r.id);
      FlatNode child;
      child.level = flat[r.parent].level + 1;
      child.version = r.version;
      child.node.id = r.id;
      child.node.role = r.role;
      child.node.link_id = r.link_id;
      child.node.suspect = r.suspect;
      child.node.repeated = !seen.insert(r.id).second;
      flat[r.parent].children.push_back(flat.size());
      flat.push_back(std::move(child));
    }
    childIDs += "]";
    TRY_ASSIGN(auto texts, conn.prepare(kChildTextsSQL));
    texts.bind(1, childIDs);
    for (;;) {
      TRY_ASSIGN(bool row, texts.step());
      if (!row) break;
      TraceNode& node = flat[first + static_cast<size_t>(texts.int64(0))].node;
      node.requirement_code = texts.text(1);
      node.name = texts.text(2);
      node.status = texts.text(3);
    }
  }
  out.nodes = static_cast<int64_t>(flat.size());
  nest(flat, 0, out.root);
  return out;
}

Status traceHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  std::string direction = r.query("direction").value_or("");
  if (direction.empty()) direction = kTraceDown;
  if (direction != kTraceDown && direction != kTraceUp) {
    return validationError(std::string(kMsgTraceDirection));
  }
  int64_t depth = kTraceDefaultDepth;
  if (auto value = r.query("depth"); value && !value->empty()) {
    auto n = parseInt64(*value);
    if (!n || *n < 1 || *n > kTraceMaxDepth) return validationError(std::string(kMsgTraceDepth));
    depth = *n;
  }
  TraceTree out;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(out, traceTree(*conn, id, direction == kTraceDown, depth));
    tx.rollback();  // nothing was written
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
