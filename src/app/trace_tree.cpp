// The impact tree, built breadth first in a flat list and nested at the end.
#include "app/trace_tree.h"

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
};

// The children of one node: n the next requirement, l the link, t its target.
std::string childrenSQL(bool down) {
  const std::string self = down ? "target_id" : "source_id";
  const std::string next = down ? "source_id" : "target_id";
  return "SELECT n.id,n.requirement_code,n.name,n.status,l.role,l.id," +
         suspectCondition("l", "t") + " FROM requirement_links l JOIN requirements n ON n.id=l." +
         next + " JOIN requirements t ON t.id=l.target_id WHERE l." + self + "=? AND l.role IN (" +
         trackedRolesSQL() +
         ") ORDER BY rtrim(n.requirement_code,'0123456789'),n.domain_sequence,n.id,l.role";
}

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
    TRY_ASSIGN(auto st, conn.prepare("SELECT id,requirement_code,name,status FROM requirements "
                                     "WHERE id=?"));
    st.bind(1, id);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return Error::noRows();
    FlatNode root;
    root.node.id = st.int64(0);
    root.node.requirement_code = st.text(1);
    root.node.name = st.text(2);
    root.node.status = st.text(3);
    flat.push_back(std::move(root));
  }
  std::unordered_set<int64_t> seen{id};
  const std::string sql = childrenSQL(down);
  // flat grows as it is walked: it is the breadth-first queue.
  for (size_t at = 0; at < flat.size() && !out.truncated; ++at) {
    if (flat[at].node.repeated || flat[at].level >= depth) continue;
    // Prepared again for each node: the connection keeps the compiled statement.
    TRY_ASSIGN(auto st, conn.prepare(sql));
    st.bind(1, flat[at].node.id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      if (static_cast<int64_t>(flat.size()) >= maxNodes) {
        out.truncated = true;
        break;
      }
      FlatNode child;
      child.level = flat[at].level + 1;
      child.node.id = st.int64(0);
      child.node.requirement_code = st.text(1);
      child.node.name = st.text(2);
      child.node.status = st.text(3);
      child.node.role = st.text(4);
      child.node.link_id = st.int64(5);
      child.node.suspect = st.int64(6) != 0;
      child.node.repeated = !seen.insert(child.node.id).second;
      flat[at].children.push_back(flat.size());
      flat.push_back(std::move(child));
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
