#include "richtext/tag_filter.h"

#include <array>
#include <cstdint>
#include <vector>

#include "richtext/html_elements.h"

namespace vantrel::richtext {

namespace {

using html::ElementFacts;
using html::facts;
using html::isHtmlSpace;
using html::TablePart;

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAsciiAlnum(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalFoldAscii(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Copies text or an attribute value, replacing `special` by `replacement` and numeric
// character references beyond U+10FFFF by one for U+FFFD (the value the HTML parser gives
// them, which gumbo computes with an overflowing int).
void appendMarkupText(std::string& out, std::string_view s, char special,
                      std::string_view replacement) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == special) {
      out.append(s, run, i - run);
      out += replacement;
      run = i + 1;
      continue;
    }
    if (s[i] != '&' || i + 1 >= s.size() || s[i + 1] != '#') continue;
    size_t j = i + 2;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    uint32_t value = 0;
    size_t digitsEnd = j;
    while (digitsEnd < s.size() && (hex ? isHexDigit(s[digitsEnd]) : isAsciiDigit(s[digitsEnd]))) {
      char c = s[digitsEnd];
      uint32_t d = isAsciiDigit(c) ? c - '0' : (asciiLower(c) - 'a' + 10);
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + d;
      ++digitsEnd;
    }
    if (value > 0x10FFFF) {
      if (digitsEnd < s.size() && s[digitsEnd] == ';') ++digitsEnd;
      out.append(s, run, i - run);
      out += "&#xFFFD;";
      run = digitsEnd;
      i = digitsEnd - 1;
    }
  }
  out.append(s, run, s.size() - run);
}

struct Attribute {
  std::string name;
  std::string_view value;  // as written, character references not decoded
};

struct Tag {
  std::string name;  // ASCII lower case
  std::vector<Attribute> attributes;
};

class TagFilter {
 public:
  TagFilter(std::string_view in, const Policy& policy) : in_(in), policy_(policy) {
    out_.reserve(in.size() + in.size() / 8 + 16);
  }

  std::string run() {
    const size_t n = in_.size();
    while (pos_ < n) {
      size_t lt = in_.find('<', pos_);
      if (lt == std::string_view::npos) {
        writeText(in_.substr(pos_), false);
        break;
      }
      writeText(in_.substr(pos_, lt - pos_), false);
      pos_ = lt;
      markup();
    }
    if (!open_.empty()) closeThrough(0);
    return std::move(out_);
  }

 private:
  // One piece of markup (or a stray "<") at pos_, which holds "<".
  void markup() {
    const size_t n = in_.size();
    const size_t lt = pos_;
    if (lt + 1 >= n) {
      writeText("<", true);
      pos_ = n;
      return;
    }
    char c = in_[lt + 1];
    if (isAsciiAlpha(c)) {
      size_t end = readTag(lt + 1, true);
      if (end == std::string_view::npos) {  // a tag cut off by the end of input is no tag
        pos_ = n;
        return;
      }
      pos_ = end;
      startTag();
    } else if (c == '/') {
      if (lt + 2 >= n) {
        writeText("</", true);
        pos_ = n;
      } else if (isAsciiAlpha(in_[lt + 2])) {
        size_t end = readTag(lt + 2, false);
        pos_ = end == std::string_view::npos ? n : end;
        if (end != std::string_view::npos) endTag();
      } else if (in_[lt + 2] == '>') {
        pos_ = lt + 3;
        skipped();
      } else {
        skipBogusComment(lt + 2);
      }
    } else if (c == '!') {
      if (in_.substr(lt, 4) == "<!--") {
        skipComment(lt + 4);
      } else {
        skipBogusComment(lt + 2);  // doctypes and CDATA outside foreign content end at ">"
      }
    } else if (c == '?') {
      skipBogusComment(lt + 1);
    } else {
      writeText("<", true);
      pos_ = lt + 1;
    }
  }

  // Reads a tag whose name starts at `i` into tag_, with the attributes the policy may keep
  // on a start tag; returns the position after its ">", or npos when the input ends inside
  // the tag. Follows the HTML tokenizer's tag states.
  size_t readTag(size_t i, bool start) {
    const size_t n = in_.size();
    tag_.name.clear();
    tag_.attributes.clear();
    while (i < n && !isHtmlSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') {
      tag_.name.push_back(asciiLower(in_[i]));
      ++i;
    }
    GumboTag tag = start ? html::tagOf(tag_.name) : GUMBO_TAG_UNKNOWN;
    for (;;) {
      while (i < n && (isHtmlSpace(in_[i]) || in_[i] == '/')) ++i;
      if (i >= n) return std::string_view::npos;
      if (in_[i] == '>') return i + 1;
      size_t nameStart = i++;  // the first character may be "="
      while (i < n && !isHtmlSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') {
        ++i;
      }
      std::string_view name = in_.substr(nameStart, i - nameStart);
      while (i < n && isHtmlSpace(in_[i])) ++i;
      if (i >= n) return std::string_view::npos;
      std::string_view value;
      if (in_[i] == '=') {
        ++i;
        while (i < n && isHtmlSpace(in_[i])) ++i;
        if (i >= n) return std::string_view::npos;
        if (in_[i] == '"' || in_[i] == '\'') {
          size_t close = in_.find(in_[i], i + 1);
          if (close == std::string_view::npos) return std::string_view::npos;
          value = in_.substr(i + 1, close - i - 1);
          i = close + 1;
        } else if (in_[i] != '>') {
          size_t valueStart = i;
          while (i < n && !isHtmlSpace(in_[i]) && in_[i] != '>') ++i;
          if (i >= n) return std::string_view::npos;
          value = in_.substr(valueStart, i - valueStart);
        }
      }
      if (policy_.allows(tag)) keepAttribute(tag, name, value);
    }
  }

  // Only attributes the policy knows are kept, so a tag with a million attributes costs one
  // pass here and nothing in the parser.
  void keepAttribute(GumboTag tag, std::string_view name, std::string_view value) {
    std::string lower(name);
    for (char& c : lower) c = asciiLower(c);
    if (policy_.attribute(tag, lower) == nullptr) return;
    for (const Attribute& a : tag_.attributes) {
      if (a.name == lower) return;  // the first of duplicate attributes counts
    }
    tag_.attributes.push_back({std::move(lower), value});
  }

  // A comment whose text starts at `i` (after "<!--").
  void skipComment(size_t i) {
    const size_t n = in_.size();
    skipped();
    if (i < n && in_[i] == '>') {
      pos_ = i + 1;
      return;
    }
    if (in_.substr(i, 2) == "->") {
      pos_ = i + 2;
      return;
    }
    for (;;) {
      size_t dashes = in_.find("--", i);
      if (dashes == std::string_view::npos) {
        pos_ = n;
        return;
      }
      if (dashes + 2 < n && in_[dashes + 2] == '>') {
        pos_ = dashes + 3;
        return;
      }
      if (in_.substr(dashes + 2, 2) == "!>") {
        pos_ = dashes + 4;
        return;
      }
      i = dashes + 1;
    }
  }

  void skipBogusComment(size_t i) {
    skipped();
    size_t gt = in_.find('>', i);
    pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
  }

  // The content of a raw-text element named `name`, up to its end tag; pos_ moves past the
  // end tag (or to the end of input when there is none).
  std::string_view rawContent(std::string_view name) {
    const size_t n = in_.size();
    size_t from = pos_;
    size_t k = from;
    for (;;) {
      k = in_.find("</", k);
      if (k == std::string_view::npos) break;
      size_t after = k + 2 + name.size();
      if (after < n && equalFoldAscii(in_.substr(k + 2, name.size()), name) &&
          (isHtmlSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        size_t end = readTag(k + 2, false);
        pos_ = end == std::string_view::npos ? n : end;
        return in_.substr(from, k - from);
      }
      k += 2;
    }
    pos_ = n;
    return in_.substr(from);
  }

  void startTag() {
    std::string_view name = tag_.name;
    html::TextMode mode = html::textModeOf(name);
    if (skipDepth_ > 0) {
      if (mode == html::TextMode::PlainText) {
        pos_ = in_.size();
      } else if (mode != html::TextMode::Markup) {
        std::string rawName(name);
        rawContent(rawName);
      } else if (name == skipName_) {
        ++skipDepth_;
      }
      return;
    }
    GumboTag tag = html::tagOf(name);
    if (tag != GUMBO_TAG_UNKNOWN ? policy_.dropsTag(tag) : policy_.drops(name)) {
      skipped();
      if (mode == html::TextMode::PlainText) {
        pos_ = in_.size();
      } else if (mode != html::TextMode::Markup) {
        std::string rawName(name);
        rawContent(rawName);
      } else if (!html::isVoidName(name)) {
        skipName_ = std::string(name);
        skipDepth_ = 1;
      }
      return;
    }
    switch (mode) {
      case html::TextMode::PlainText:
        skipped();
        writeText(in_.substr(pos_), true);
        pos_ = in_.size();
        return;
      case html::TextMode::RawText: {
        skipped();
        std::string rawName(name);
        writeText(rawContent(rawName), true);
        return;
      }
      case html::TextMode::EscapableRawText: {
        skipped();
        std::string rawName(name);
        bool textarea = rawName == "textarea";
        std::string_view content = rawContent(rawName);
        // Like pre, a textarea ignores one line break right after its start tag.
        if (textarea && !content.empty() && (content[0] == '\n' || content[0] == '\r')) {
          size_t skip = content.substr(0, 2) == "\r\n" ? 2 : 1;
          content.remove_prefix(skip);
        }
        writeText(content, false);
        return;
      }
      case html::TextMode::Markup:
        break;
    }
    if (policy_.allows(tag)) {
      openElement(tag, true);
    } else {
      skipped();
    }
  }

  void endTag() {
    std::string_view name = tag_.name;
    if (skipDepth_ > 0) {
      if (name == skipName_) --skipDepth_;
      return;
    }
    GumboTag tag = html::tagOf(name);
    if (!policy_.allows(tag)) {
      skipped();
      return;
    }
    tag_.attributes.clear();
    if (tag == GUMBO_TAG_BR) {  // the parser reads "</br>" as "<br>"
      openElement(tag, false);
      return;
    }
    if (facts(tag).isVoid) {
      skipped();
      return;
    }
    closeElement(tag);
  }

  // Writes a start tag for `tag` after closing what its start tag closes in an HTML parser;
  // returns whether it was written.
  bool openElement(GumboTag tag, bool withAttributes) {
    const ElementFacts& f = facts(tag);
    std::array<GumboTag, 2> implied{};
    size_t impliedCount = 0;
    if (f.part != TablePart::None && f.part != TablePart::Table) {
      if (!placeTablePart(f.part, implied, impliedCount)) {
        skipped();
        return false;
      }
    } else {
      if (!open_.empty() && html::holdsOnlyTableParts(facts(open_.back()).part) &&
          !openStrayCell()) {
        skipped();  // the parser would move it in front of the table
        return false;
      }
      if (f.closesP) closeParagraph();
      if (f.heading && !open_.empty() && facts(open_.back()).heading)
        closeThrough(open_.size() - 1);
      if (f.listItem || f.definition) closeSiblingItem(f);
      if (tag == GUMBO_TAG_A) closeOpenLink();
    }
    if (!f.isVoid && (open_.size() + impliedCount >= kMaxNesting ||
                      (f.formatting && formattingOpen_ >= kMaxFormatting))) {
      if (unopened_[tag] < UINT32_MAX) ++unopened_[tag];
      skipped();
      return false;
    }
    for (size_t i = 0; i < impliedCount; ++i) {
      writeStartTag(implied[i], false);
      push(implied[i]);
    }
    writeStartTag(tag, withAttributes);
    if (!f.isVoid) push(tag);
    return true;
  }

  // Opens a cell for content that may not sit directly in the open table part, when the
  // policy keeps such content; returns whether it did.
  bool openStrayCell() { return policy_.keepsStrayTableText() && openElement(GUMBO_TAG_TD, false); }

  // Makes room for a caption, row group, row or cell: closes the open cell or caption, or the
  // row or row group it cannot sit in, and names the row group and row the parser would imply.
  // False when no table is open.
  bool placeTablePart(TablePart part, std::array<GumboTag, 2>& implied, size_t& impliedCount) {
    for (;;) {
      size_t i = open_.size();
      while (i > 0 && facts(open_[i - 1]).part == TablePart::None) --i;
      if (i == 0) return false;
      TablePart holder = facts(open_[i - 1]).part;
      if (holder == TablePart::Cell || holder == TablePart::Caption) {
        closeThrough(i - 1);
        continue;
      }
      if (holder == TablePart::Table) {
        if (part == TablePart::Row) {
          implied[impliedCount++] = GUMBO_TAG_TBODY;
        } else if (part == TablePart::Cell) {
          implied[impliedCount++] = GUMBO_TAG_TBODY;
          implied[impliedCount++] = GUMBO_TAG_TR;
        }
        return true;
      }
      if (holder == TablePart::Section) {
        if (part == TablePart::Section || part == TablePart::Caption) {
          closeThrough(i - 1);
          continue;
        }
        if (part == TablePart::Cell) implied[impliedCount++] = GUMBO_TAG_TR;
        return true;
      }
      // holder is a row
      if (part != TablePart::Cell) {
        closeThrough(i - 1);
        continue;
      }
      return true;
    }
  }

  // Closes an open p in button scope.
  void closeParagraph() {
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i] == GUMBO_TAG_P) {
        closeThrough(i);
        return;
      }
      if (facts(open_[i]).part != TablePart::None) return;
    }
  }

  // Closes the li (or dd/dt) that a new one would end, as the parser does.
  void closeSiblingItem(const ElementFacts& f) {
    for (size_t i = open_.size(); i-- > 0;) {
      const ElementFacts& e = facts(open_[i]);
      if ((f.listItem && e.listItem) || (f.definition && e.definition)) {
        closeThrough(i);
        return;
      }
      if (e.special && !e.itemTransparent) return;
    }
  }

  // Links do not nest: a new one ends the open one (up to the nearest cell or caption).
  void closeOpenLink() {
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i] == GUMBO_TAG_A) {
        closeThrough(i);
        return;
      }
      TablePart part = facts(open_[i]).part;
      if (part == TablePart::Cell || part == TablePart::Caption) return;
    }
  }

  void closeElement(GumboTag tag) {
    if (unopened_[tag] > 0) {
      --unopened_[tag];
      skipped();
      return;
    }
    const ElementFacts& f = facts(tag);
    for (size_t i = open_.size(); i-- > 0;) {
      const ElementFacts& e = facts(open_[i]);
      if (open_[i] == tag || (f.heading && e.heading)) {
        closeThrough(i);
        return;
      }
      if (e.part != TablePart::None && html::rank(f.part) <= html::rank(e.part)) break;
    }
    // A "</p>" without an open paragraph stands for an empty one.
    if (tag == GUMBO_TAG_P && openElement(GUMBO_TAG_P, false)) {
      closeThrough(open_.size() - 1);
      return;
    }
    skipped();
  }

  void push(GumboTag tag) {
    open_.push_back(tag);
    if (facts(tag).formatting) ++formattingOpen_;
  }

  // Writes end tags for the open elements from the innermost down to index `i`.
  void closeThrough(size_t i) {
    if (open_.size() <= i) return;
    while (open_.size() > i) {
      GumboTag tag = open_.back();
      open_.pop_back();
      if (facts(tag).formatting) --formattingOpen_;
      out_ += "</";
      out_ += gumbo_normalized_tagname(tag);
      out_ += '>';
    }
    afterTag();
  }

  void writeStartTag(GumboTag tag, bool withAttributes) {
    out_ += '<';
    out_ += gumbo_normalized_tagname(tag);
    if (withAttributes) {
      for (const Attribute& a : tag_.attributes) {
        out_ += ' ';
        out_ += a.name;
        out_ += "=\"";
        appendMarkupText(out_, a.value, '"', "&quot;");
        out_ += '"';
      }
    }
    out_ += '>';
    afterTag();
  }

  void afterTag() {
    markupSkipped_ = false;
    openReference_ = false;
  }

  // Something was left out between two pieces of text.
  void skipped() { markupSkipped_ = true; }

  // Writes text; `literal` text has no character references (raw text), so "&" is escaped.
  void writeText(std::string_view text, bool literal) {
    if (text.empty() || skipDepth_ > 0) return;
    if (!open_.empty() && html::holdsOnlyTableParts(facts(open_.back()).part)) {
      for (char c : text) {
        if (!isHtmlSpace(c)) {
          if (openStrayCell()) break;
          skipped();  // the parser would move it in front of the table
          return;
        }
      }
    }
    // Text that was separated by dropped markup must not merge into one character
    // reference ("&no" + "t;" is not "&not;"); an empty comment keeps them apart.
    char first = text[0];
    if (markupSkipped_ && openReference_ && (isAsciiAlnum(first) || first == '#' || first == ';')) {
      out_ += "<!---->";
    }
    markupSkipped_ = false;
    size_t start = out_.size();
    if (literal) {
      for (char c : text) {
        if (c == '<') {
          out_ += "&lt;";
        } else if (c == '&') {
          out_ += "&amp;";
        } else {
          out_ += c;
        }
      }
    } else {
      appendMarkupText(out_, text, '<', "&lt;");
    }
    // Does the output now end inside what could be a character reference?
    size_t i = out_.size();
    while (i > start && (isAsciiAlnum(out_[i - 1]) || out_[i - 1] == '#')) --i;
    if (i > start) openReference_ = out_[i - 1] == '&';
  }

  std::string_view in_;
  const Policy& policy_;
  size_t pos_ = 0;
  std::string out_;
  Tag tag_;
  std::vector<GumboTag> open_;
  size_t formattingOpen_ = 0;
  // Start tags dropped at the limits, by tag, so that their end tags are dropped too.
  std::array<uint32_t, GUMBO_TAG_LAST + 1> unopened_{};
  // Inside an element dropped with its content: its name and nesting.
  std::string skipName_;
  size_t skipDepth_ = 0;
  bool markupSkipped_ = false;
  bool openReference_ = false;
};

}  // namespace

std::string filterTags(std::string_view html, const Policy& policy) {
  return TagFilter(html, policy).run();
}

}  // namespace vantrel::richtext
