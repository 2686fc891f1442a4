#include "richtext/plain_text.h"

#include <gumbo.h>

#include <vector>

#include "base/text.h"
#include "richtext/html_elements.h"
#include "richtext/html_fragment.h"
#include "richtext/sanitize.h"
#include "richtext/tag_filter.h"

namespace vantrel::richtext {

namespace {

// Keeps every element the engine knows, drops nothing: the tag filter then leaves sanitised
// markup as it is (text of anything else stays text) while bounding the parser's work.
Policy structurePolicy() {
  Policy p;
  for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag) {
    if (html::facts(static_cast<GumboTag>(tag)).supported) {
      p.allowElements({gumbo_normalized_tagname(static_cast<GumboTag>(tag))});
    }
  }
  return p;
}

bool endsLine(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TABLE:
      return true;
    default:
      return false;
  }
}

bool isCell(GumboTag tag) {
  return tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
}

bool isElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool betweenTableParts(const GumboNode* node) {
  return isElement(node) && html::holdsOnlyTableParts(html::facts(node->v.element.tag).part);
}

// A cell stays on its row's line: the line breaks and tabs of its content (paragraphs, a
// nested table) become single blanks, and blanks at its ends go, so that only the tabs
// between cells separate them.
void tidyCell(std::string& out, size_t start) {
  std::string content = out.substr(start);
  out.resize(start);
  std::string joined;
  joined.reserve(content.size());
  bool blank = false;
  for (char c : content) {
    if (html::isHtmlSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !joined.empty()) joined += ' ';
    blank = false;
    joined += c;
  }
  out += text::trimSpace(joined);
}

// The raw text of the tree: depth-first with an explicit stack, so depth costs no recursion.
// Rows of a table end lines and their cells are separated by a tab.
std::string treeText(const GumboNode* root) {
  constexpr size_t kNotCell = std::string::npos;
  struct Frame {
    const GumboNode* node;
    unsigned next;
    size_t cellStart;  // where the cell's text begins in `out`, kNotCell for other nodes
    bool cellSeen;     // a row: one of its cells was written
  };
  std::string out;
  std::vector<Frame> frames{{root, 0, kNotCell, false}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const GumboVector& children = childrenOf(frame.node);
    if (frame.next == children.length) {
      if (frame.cellStart != kNotCell) tidyCell(out, frame.cellStart);
      if (frame.node != root && endsLine(frame.node->v.element.tag)) out += '\n';
      frames.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Between rows and cells there is only the source's layout, never text.
        if (!betweenTableParts(frame.node)) out += child->v.text.text;
        break;
      default:
        if (isElement(child)) {
          GumboTag tag = child->v.element.tag;
          size_t cellStart = kNotCell;
          if (tag == GUMBO_TAG_LI) out += "\xE2\x80\xA2 ";
          if (tag == GUMBO_TAG_TABLE) out += '\n';  // a table starts on a line of its own
          if (isCell(tag)) {
            if (frame.cellSeen) out += '\t';
            frame.cellSeen = true;
            cellStart = out.size();
          }
          frames.push_back({child, 0, cellStart, false});
        }
        break;
    }
  }
  return out;
}

}  // namespace

std::string plainText(std::string_view html) {
  static const Policy kStructure = structurePolicy();
  std::string repaired;
  if (!text::isValidUtf8(html)) {
    repaired = text::repairUtf8(html);
    html = repaired;
  }
  Fragment fragment(filterTags(html, kStructure));
  if (fragment.root() == nullptr) return {};
  std::string raw = treeText(fragment.root());

  std::string out;
  out.reserve(raw.size());
  std::string_view rest = raw;
  while (true) {
    size_t lf = rest.find('\n');
    std::string_view line = text::trimSpace(rest.substr(0, lf));
    if (!line.empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

bool meaningful(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = text::decodeRune(text, pos);
    if (cp != 0x2022 && !text::isWhiteSpace(cp) && !text::isFormatChar(cp)) return true;
  }
  return false;
}

}  // namespace vantrel::richtext
