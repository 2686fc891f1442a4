#include "richtext/sanitize.h"

#include <gumbo.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "base/text.h"
#include "richtext/html_elements.h"
#include "richtext/html_fragment.h"
#include "richtext/link_url.h"
#include "richtext/tag_filter.h"

namespace vantrel::richtext {

using html::ElementFacts;
using html::facts;
using html::TablePart;

// ---- Policy ----

Policy::Policy() : elements_(GUMBO_TAG_LAST + 1), droppedTags_(GUMBO_TAG_LAST + 1, false) {}

namespace {

// The tag of a name the engine can keep; GUMBO_TAG_UNKNOWN (and an assertion) otherwise.
GumboTag supportedTag(std::string_view name) {
  std::string lower = text::asciiLower(name);
  GumboTag tag = html::tagOf(lower);
  assert(facts(tag).supported && "policy names an element the sanitiser cannot keep");
  return facts(tag).supported ? tag : GUMBO_TAG_UNKNOWN;
}

}  // namespace

Policy& Policy::allowElements(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    GumboTag tag = supportedTag(name);
    if (tag != GUMBO_TAG_UNKNOWN) elements_[tag].allowed = true;
  }
  return *this;
}

void Policy::addAttributes(std::initializer_list<std::string_view> names, AttributeKind kind,
                           ValueCheck check, std::initializer_list<std::string_view> elements) {
  for (std::string_view name : names) {
    AttributeRule rule{text::asciiLower(name), kind, check};
    if (elements.size() == 0) {
      everywhere_.push_back(rule);
      continue;
    }
    for (std::string_view element : elements) {
      GumboTag tag = supportedTag(element);
      if (tag != GUMBO_TAG_UNKNOWN) elements_[tag].attributes.push_back(rule);
    }
  }
}

Policy& Policy::allowAttributes(std::initializer_list<std::string_view> names, ValueCheck check,
                                std::initializer_list<std::string_view> elements) {
  addAttributes(names, AttributeKind::Value, check, elements);
  return *this;
}

Policy& Policy::allowUrlAttributes(std::initializer_list<std::string_view> names,
                                   std::initializer_list<std::string_view> elements) {
  addAttributes(names, AttributeKind::Url, nullptr, elements);
  return *this;
}

Policy& Policy::allowBooleanAttributes(std::initializer_list<std::string_view> names,
                                       std::initializer_list<std::string_view> elements) {
  addAttributes(names, AttributeKind::Boolean, nullptr, elements);
  return *this;
}

Policy& Policy::requireAttribute(std::string_view element, std::string_view attribute) {
  GumboTag tag = supportedTag(element);
  if (tag != GUMBO_TAG_UNKNOWN) elements_[tag].required = text::asciiLower(attribute);
  return *this;
}

Policy& Policy::allowUrlSchemes(std::initializer_list<std::string_view> schemes) {
  for (std::string_view scheme : schemes) schemes_.push_back(text::asciiLower(scheme));
  return *this;
}

Policy& Policy::requireNoFollowOnLinks() {
  noFollow_ = true;
  return *this;
}

Policy& Policy::addTargetBlankToFullyQualifiedLinks() {
  targetBlank_ = true;
  return *this;
}

Policy& Policy::dropWithContent(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    dropped_.push_back(text::asciiLower(name));
    GumboTag tag = html::tagOf(dropped_.back());
    if (tag != GUMBO_TAG_UNKNOWN) droppedTags_[tag] = true;
  }
  return *this;
}

Policy& Policy::keepStrayTableText() {
  assert(allows(GUMBO_TAG_TBODY) && allows(GUMBO_TAG_TR) && allows(GUMBO_TAG_TD));
  strayTableText_ = true;
  return *this;
}

bool Policy::allows(int tag) const {
  return tag >= 0 && static_cast<size_t>(tag) < elements_.size() && elements_[tag].allowed;
}

const AttributeRule* Policy::attribute(int tag, std::string_view name) const {
  if (!allows(tag)) return nullptr;
  for (const AttributeRule& rule : elements_[tag].attributes) {
    if (rule.name == name) return &rule;
  }
  for (const AttributeRule& rule : everywhere_) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

std::string_view Policy::requiredAttribute(int tag) const {
  if (!allows(tag)) return {};
  return elements_[tag].required;
}

bool Policy::drops(std::string_view lowerName) const {
  for (const std::string& name : dropped_) {
    if (name == lowerName) return true;
  }
  return false;
}

bool Policy::dropsTag(int tag) const {
  return tag >= 0 && static_cast<size_t>(tag) < droppedTags_.size() && droppedTags_[tag];
}

// ---- The engine ----

namespace {

// What the kept ancestors of a node allow below them. Kept elements must sit where the
// HTML parser leaves them when it reads the output back; an element that would be closed,
// moved or re-parented there is unwrapped instead.
struct Scope {
  GumboTag parent = GUMBO_TAG_UNKNOWN;  // nearest kept ancestor (UNKNOWN at the top)
  uint16_t depth = 0;                   // kept ancestors
  uint16_t formatting = 0;              // kept formatting ancestors
  bool inParagraph = false;             // a p in button scope
  bool inLink = false;                  // an a since the last cell or caption
  bool inListItem = false;              // an li that a new li would close
  bool inDefinition = false;            // a dd or dt that a new dd or dt would close
};

bool placeable(GumboTag tag, const Scope& scope) {
  const ElementFacts& f = facts(tag);
  if (!f.isVoid &&
      (scope.depth >= kMaxNesting || (f.formatting && scope.formatting >= kMaxFormatting))) {
    return false;
  }
  const TablePart holder = facts(scope.parent).part;
  switch (f.part) {
    case TablePart::Caption:
    case TablePart::Section:
      return holder == TablePart::Table;
    case TablePart::Row:
      return holder == TablePart::Section;
    case TablePart::Cell:
      return holder == TablePart::Row;
    case TablePart::Table:
    case TablePart::None:
      if (html::holdsOnlyTableParts(holder)) return false;
      break;
  }
  if (f.closesP && scope.inParagraph) return false;
  if (f.heading && facts(scope.parent).heading) return false;
  if (f.listItem && scope.inListItem) return false;
  if (f.definition && scope.inDefinition) return false;
  if (tag == GUMBO_TAG_A && scope.inLink) return false;
  return true;
}

Scope scopeBelow(GumboTag tag, const Scope& scope) {
  const ElementFacts& f = facts(tag);
  Scope s;
  s.parent = tag;
  s.depth = static_cast<uint16_t>(scope.depth + 1);
  s.formatting = static_cast<uint16_t>(scope.formatting + (f.formatting ? 1 : 0));
  s.inParagraph = tag == GUMBO_TAG_P || (scope.inParagraph && f.part == TablePart::None);
  bool marker = f.part == TablePart::Cell || f.part == TablePart::Caption;
  s.inLink = tag == GUMBO_TAG_A || (scope.inLink && !marker);
  bool endsItemSearch = f.special && !f.itemTransparent;
  s.inListItem = f.listItem || (scope.inListItem && !endsItemSearch);
  s.inDefinition = f.definition || (scope.inDefinition && !endsItemSearch);
  return s;
}

// A table with no row group, row or cell shows nothing: it is not kept.
bool isEmptyTable(const GumboNode* node, GumboTag tag) {
  if (tag != GUMBO_TAG_TABLE) return false;
  const GumboVector& children = childrenOf(node);
  for (unsigned i = 0; i < children.length; ++i) {
    auto type = static_cast<const GumboNode*>(children.data[i])->type;
    if (type == GUMBO_NODE_ELEMENT || type == GUMBO_NODE_TEMPLATE) return false;
  }
  return true;
}

// Whether the element goes with its content, in any namespace.
bool dropped(const Policy& policy, const GumboNode* node) {
  const GumboElement& e = node->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return policy.dropsTag(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return policy.drops(
      text::asciiLower(std::string_view(piece.data ? piece.data : "", piece.length)));
}

constexpr char32_t kStrayByte = 0x110000;  // beyond Unicode: a byte that is not UTF-8

// What `cp` is written as when it cannot be written as it is, or null.
const char* replacementFor(char32_t cp) {
  switch (cp) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    case '\r':  // a raw CR would be read back as LF
      return "&#13;";
    case 0:
    case kStrayByte:
      return "\xEF\xBF\xBD";
    default:
      return nullptr;
  }
}

// Writes text or an attribute value so that the parser reads back exactly `s`.
void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t run = 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    char32_t cp = static_cast<unsigned char>(s[i]);
    if (cp < 0x80) {
      ++i;
    } else {
      cp = text::decodeRune(s, i);
      // gumbo is not trusted to hand over valid UTF-8: a stray byte is never passed on.
      if (cp == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD") cp = kStrayByte;
    }
    const char* replacement = replacementFor(cp);
    if (replacement == nullptr && !html::needsReference(cp)) continue;
    out.append(s, run, start - run);
    if (replacement != nullptr) {
      out += replacement;
    } else {
      out += "&#x";
      bool digits = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        unsigned d = (cp >> shift) & 0xF;
        if (d != 0 || digits || shift == 0) {
          out += kHex[d];
          digits = true;
        }
      }
      out += ';';
    }
    run = i;
  }
  out.append(s, run, s.size() - run);
}

class Writer {
 public:
  explicit Writer(const Policy& policy) : policy_(policy) {}

  // Writes the kept part of the tree below `root`, depth-first with an explicit stack.
  std::string write(const GumboNode* root) {
    frames_.push_back({root, 0, GUMBO_TAG_UNKNOWN, Scope{}});
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const GumboVector& children = childrenOf(frame.node);
      if (frame.next == children.length) {
        if (frame.kept != GUMBO_TAG_UNKNOWN) writeEndTag(frame.kept);
        frames_.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
      Scope scope = frame.scope;  // frame may move when a child frame is pushed
      switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          writeText(child->v.text.text, scope);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
          visitElement(child, scope);
          break;
        default:
          break;  // comments
      }
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    const GumboNode* node;
    unsigned next;
    GumboTag kept;  // the element written for this node, UNKNOWN when unwrapped
    Scope scope;    // what its children may be
  };

  void visitElement(const GumboNode* node, const Scope& scope) {
    if (dropped(policy_, node)) return;
    const GumboElement& e = node->v.element;
    GumboTag tag = e.tag_namespace == GUMBO_NAMESPACE_HTML ? e.tag : GUMBO_TAG_UNKNOWN;
    attributes_.clear();
    if (tag == GUMBO_TAG_UNKNOWN || !policy_.allows(tag) || !placeable(tag, scope) ||
        isEmptyTable(node, tag) || !keptAttributes(node, tag)) {
      frames_.push_back({node, 0, GUMBO_TAG_UNKNOWN, scope});  // unwrap: content stays
      return;
    }
    writeStartTag(tag);
    if (!facts(tag).isVoid) frames_.push_back({node, 0, tag, scopeBelow(tag, scope)});
  }

  // Collects the attributes kept on `node` into attributes_; false when the policy needs an
  // attribute that did not survive.
  bool keptAttributes(const GumboNode* node, GumboTag tag) {
    std::string_view required = policy_.requiredAttribute(tag);
    bool haveRequired = required.empty();
    std::string link;
    const GumboVector& attrs = node->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
      const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
      std::string_view name = attr->name;
      const AttributeRule* rule = policy_.attribute(tag, name);
      if (rule == nullptr) continue;
      std::string value;
      switch (rule->kind) {
        case AttributeKind::Url: {
          auto url = acceptedUrl(attr->value, policy_.urlSchemes());
          if (!url) continue;
          value = std::move(*url);
          if (tag == GUMBO_TAG_A && name == "href") link = value;
          break;
        }
        case AttributeKind::Boolean:
          break;
        case AttributeKind::Value:
          if (rule->check != nullptr && !rule->check(attr->value)) continue;
          value = attr->value;
          break;
      }
      appendAttribute(rule->name, value);
      if (name == required) haveRequired = true;
    }
    if (!haveRequired) return false;
    if (!link.empty()) {
      bool blank = policy_.targetBlank() && isFullyQualified(link);
      if (blank) appendAttribute("target", "_blank");
      if (policy_.noFollow() || blank) {
        std::string rel = policy_.noFollow() ? "nofollow" : "";
        if (blank) rel += rel.empty() ? "noopener" : " noopener";
        appendAttribute("rel", rel);
      }
    }
    return true;
  }

  void appendAttribute(std::string_view name, std::string_view value) {
    attributes_ += ' ';
    attributes_ += name;
    attributes_ += "=\"";
    appendEscaped(attributes_, value);
    attributes_ += '"';
  }

  void writeStartTag(GumboTag tag) {
    out_ += '<';
    out_ += gumbo_normalized_tagname(tag);
    out_ += attributes_;
    out_ += '>';
    preStart_ = tag == GUMBO_TAG_PRE;
  }

  void writeEndTag(GumboTag tag) {
    out_ += "</";
    out_ += gumbo_normalized_tagname(tag);
    out_ += '>';
    preStart_ = false;
  }

  void writeText(std::string_view text, const Scope& scope) {
    if (text.empty()) return;
    if (html::holdsOnlyTableParts(facts(scope.parent).part)) {
      // Only white space may sit between table parts; the parser moves anything else out.
      for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f') return;
      }
      out_ += text;
      return;
    }
    // The parser drops a line feed right after <pre>; write one more to keep the text's own.
    if (preStart_ && text[0] == '\n') out_ += '\n';
    preStart_ = false;
    appendEscaped(out_, text);
  }

  const Policy& policy_;
  std::vector<Frame> frames_;
  std::string out_;
  std::string attributes_;
  bool preStart_ = false;
};

}  // namespace

std::string Sanitizer::sanitize(std::string_view html) const {
  std::string repaired;
  if (!text::isValidUtf8(html)) {
    repaired = text::repairUtf8(html);
    html = repaired;
  }
  Fragment fragment(filterTags(html, policy_));
  if (fragment.root() == nullptr) return {};
  return Writer(policy_).write(fragment.root());
}

}  // namespace vantrel::richtext
