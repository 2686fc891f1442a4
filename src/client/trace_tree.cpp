#include "client/trace_tree.h"

#include "client/answer_view.h"
#include "client/error.h"
#include "client/link_labels.h"

namespace vantrel::client {

namespace bj = boost::json;

namespace {

constexpr std::string_view kSuspect = "（可疑）";
constexpr std::string_view kRepeated = "（重复）";
constexpr std::string_view kTruncated = "结果已截断：节点过多，请减小 --depth\n";

struct TreeWords {
  bool up = false;             // children are upstream: the parent is each link's source
  std::string_view countWord;  // 下游 or 上游
};

// "SYSTEM-0012 名称（可疑）（下游 3）".
std::string nodeText(const bj::value& node, const TreeWords& words) {
  std::string out = textOf(node, "requirement_code") + " " + textOf(node, "name");
  if (flagOf(node, "suspect")) out += kSuspect;
  if (flagOf(node, "repeated")) return out + std::string(kRepeated);
  if (const int64_t below = integerOf(node, "descendants")) {
    out += "（" + std::string(words.countWord) + " " + std::to_string(below) + "）";
  }
  return out;
}

// The lines of `node`'s children; `indent` is what stands before each of them.
void appendChildren(const bj::value& node, const std::string& indent, const TreeWords& words,
                    std::string& out) {
  const bj::array& children = arrayOf(node, "children");
  for (size_t i = 0; i < children.size(); ++i) {
    const bool last = i + 1 == children.size();
    const bj::value& child = children[i];
    // Read from the child, as the detail page's tree does: a requirement below a node in the
    // down tree is the link's source, so it reads 派生自.
    out += indent + (last ? "└─ " : "├─ ") + roleLabel(textOf(child, "role"), !words.up) + " " +
           nodeText(child, words) + "\n";
    appendChildren(child, indent + (last ? "   " : "│  "), words, out);
  }
}

}  // namespace

Result<std::string> traceTree(std::string_view answer) {
  TRY_ASSIGN(bj::value trace, parseAnswerObject(answer));
  const bj::value* root = memberOf(trace, "root");
  if (!root || !root->is_object()) return invalidAnswer("root");
  TreeWords words;
  words.up = textOf(trace, "direction") == "up";
  words.countWord = words.up ? "上游" : "下游";

  std::string out = nodeText(*root, words) + "\n";
  appendChildren(*root, "", words, out);
  out += "共 " + std::to_string(integerOf(trace, "nodes")) + " 个节点（" +
         std::string(words.countWord) + "，深度 " + std::to_string(integerOf(trace, "depth")) +
         "）\n";
  if (flagOf(trace, "truncated")) out += kTruncated;
  return out;
}

}  // namespace vantrel::client
