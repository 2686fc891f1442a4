// The impact tree of a requirement: who derives from or verifies it, recursively (down), or
// what it derives from or verifies (up), over the tracked links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kMsgTraceDirection = "追溯方向不正确，应为 down 或 up";
inline constexpr std::string_view kMsgTraceDepth = "追溯层数应为 1 到 10";

inline constexpr int64_t kTraceMaxNodes = 10000;
inline constexpr int64_t kTraceDefaultDepth = 3;
inline constexpr int64_t kTraceMaxDepth = 10;
inline constexpr std::string_view kTraceDown = "down";
inline constexpr std::string_view kTraceUp = "up";

struct TraceNode {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  std::string status;
  std::optional<std::string> role;  // the link to the parent; null at the root
  std::optional<int64_t> link_id;
  bool suspect = false;
  bool repeated = false;  // shown in full where first reached
  int64_t descendants = 0;
  std::vector<TraceNode> children;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &TraceNode::id),
                      json::field("requirement_code", &TraceNode::requirement_code),
                      json::field("name", &TraceNode::name),
                      json::field("status", &TraceNode::status),
                      json::field("role", &TraceNode::role),
                      json::field("link_id", &TraceNode::link_id),
                      json::field("suspect", &TraceNode::suspect),
                      json::field("repeated", &TraceNode::repeated),
                      json::field("descendants", &TraceNode::descendants),
                      json::field("children", &TraceNode::children)};
  }
};

struct TraceTree {
  std::string direction;
  int64_t depth = 0;
  int64_t nodes = 0;
  bool truncated = false;
  TraceNode root;
  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("direction", &TraceTree::direction), json::field("depth", &TraceTree::depth),
        json::field("nodes", &TraceTree::nodes), json::field("truncated", &TraceTree::truncated),
        json::field("root", &TraceTree::root)};
  }
};

// The tree from requirement `id` (404 when missing), breadth first, children by code; a
// requirement reached again is a repeated leaf. At most `maxNodes` nodes.
Result<TraceTree> traceTree(db::Conn& conn, int64_t id, bool down, int64_t depth,
                            int64_t maxNodes = kTraceMaxNodes);

// GET /requirements/{id}/trace?direction=down|up&depth=N.
Status traceHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
