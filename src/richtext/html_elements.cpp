/*
 * Keeps one row of facts per gumbo tag in a table and answers a few questions by element name. A
 * name goes through tagOf to a tag and through facts to its row; a name gumbo does not know ends
 * at a row with nothing set. textModeOf and isVoidName compare the name itself, because they also
 * cover elements the table leaves unmarked, such as script and embed. Names are expected in lower
 * case.
 */
#include "richtext/html_elements.h"

#include <array>
#include <initializer_list>

namespace vantrel::richtext::html {

namespace {

using Table = std::array<ElementFacts, GUMBO_TAG_LAST + 1>;

// Flags are only ever set, so a tag may be in several lists and the calls may come in any order.
void mark(Table& t, std::initializer_list<GumboTag> tags, bool ElementFacts::*field) {
  for (GumboTag tag : tags) t[tag].*field = true;
}

// Only elements whose tree-building rules are covered below may be supported; everything
// else a policy names is refused when the policy is built.
Table buildTable() {
  Table t{};
  // A tag added here also needs its place in each list below that applies, since a missing entry
  // reads as false. structurePolicy in plain_text.cpp allows whatever is marked here.
  mark(t, {GUMBO_TAG_A,          GUMBO_TAG_ABBR,    GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,
           GUMBO_TAG_ASIDE,      GUMBO_TAG_B,       GUMBO_TAG_BIG,     GUMBO_TAG_BLOCKQUOTE,
           GUMBO_TAG_BR,         GUMBO_TAG_CAPTION, GUMBO_TAG_CITE,    GUMBO_TAG_CODE,
           GUMBO_TAG_DD,         GUMBO_TAG_DEL,     GUMBO_TAG_DETAILS, GUMBO_TAG_DFN,
           GUMBO_TAG_DIV,        GUMBO_TAG_DL,      GUMBO_TAG_DT,      GUMBO_TAG_EM,
           GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_H1,
           GUMBO_TAG_H2,         GUMBO_TAG_H3,      GUMBO_TAG_H4,      GUMBO_TAG_H5,
           GUMBO_TAG_H6,         GUMBO_TAG_HEADER,  GUMBO_TAG_HR,      GUMBO_TAG_I,
           GUMBO_TAG_IMG,        GUMBO_TAG_INPUT,   GUMBO_TAG_INS,     GUMBO_TAG_KBD,
           GUMBO_TAG_LI,         GUMBO_TAG_MAIN,    GUMBO_TAG_MARK,    GUMBO_TAG_NAV,
           GUMBO_TAG_OL,         GUMBO_TAG_P,       GUMBO_TAG_PRE,     GUMBO_TAG_Q,
           GUMBO_TAG_S,          GUMBO_TAG_SAMP,    GUMBO_TAG_SECTION, GUMBO_TAG_SMALL,
           GUMBO_TAG_SPAN,       GUMBO_TAG_STRIKE,  GUMBO_TAG_STRONG,  GUMBO_TAG_SUB,
           GUMBO_TAG_SUMMARY,    GUMBO_TAG_SUP,     GUMBO_TAG_TABLE,   GUMBO_TAG_TBODY,
           GUMBO_TAG_TD,         GUMBO_TAG_TFOOT,   GUMBO_TAG_TH,      GUMBO_TAG_THEAD,
           GUMBO_TAG_TR,         GUMBO_TAG_TT,      GUMBO_TAG_U,       GUMBO_TAG_UL,
           GUMBO_TAG_VAR,        GUMBO_TAG_WBR},
       &ElementFacts::supported);
  mark(t, {GUMBO_TAG_BR, GUMBO_TAG_HR, GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_WBR},
       &ElementFacts::isVoid);
  mark(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,   GUMBO_TAG_BLOCKQUOTE,
           GUMBO_TAG_BR,      GUMBO_TAG_CAPTION, GUMBO_TAG_DD,      GUMBO_TAG_DETAILS,
           GUMBO_TAG_DIV,     GUMBO_TAG_DL,      GUMBO_TAG_DT,      GUMBO_TAG_FIGCAPTION,
           GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_H1,      GUMBO_TAG_H2,
           GUMBO_TAG_H3,      GUMBO_TAG_H4,      GUMBO_TAG_H5,      GUMBO_TAG_H6,
           GUMBO_TAG_HEADER,  GUMBO_TAG_HR,      GUMBO_TAG_IMG,     GUMBO_TAG_INPUT,
           GUMBO_TAG_LI,      GUMBO_TAG_MAIN,    GUMBO_TAG_NAV,     GUMBO_TAG_OL,
           GUMBO_TAG_P,       GUMBO_TAG_PRE,     GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,
           GUMBO_TAG_TABLE,   GUMBO_TAG_TBODY,   GUMBO_TAG_TD,      GUMBO_TAG_TFOOT,
           GUMBO_TAG_TH,      GUMBO_TAG_THEAD,   GUMBO_TAG_TR,      GUMBO_TAG_UL,
           GUMBO_TAG_WBR},
       &ElementFacts::special);
  // The parser re-opens such an element when its block ends first: a b left open as its p closes
  // is opened again around the text of the next p.
  mark(
      t,
      {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_I,
       GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U},
      &ElementFacts::formatting);
  // Table is listed because the fragment may be parsed in either quirks mode; closing the
  // paragraph first is right in both.
  mark(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,    GUMBO_TAG_ASIDE,   GUMBO_TAG_BLOCKQUOTE,
           GUMBO_TAG_DD,      GUMBO_TAG_DETAILS,    GUMBO_TAG_DIV,     GUMBO_TAG_DL,
           GUMBO_TAG_DT,      GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,
           GUMBO_TAG_H1,      GUMBO_TAG_H2,         GUMBO_TAG_H3,      GUMBO_TAG_H4,
           GUMBO_TAG_H5,      GUMBO_TAG_H6,         GUMBO_TAG_HEADER,  GUMBO_TAG_HR,
           GUMBO_TAG_LI,      GUMBO_TAG_MAIN,       GUMBO_TAG_NAV,     GUMBO_TAG_OL,
           GUMBO_TAG_P,       GUMBO_TAG_PRE,        GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,
           GUMBO_TAG_TABLE,   GUMBO_TAG_UL},
       &ElementFacts::closesP);
  mark(t, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6},
       &ElementFacts::heading);
  mark(t, {GUMBO_TAG_LI}, &ElementFacts::listItem);
  mark(t, {GUMBO_TAG_DD, GUMBO_TAG_DT}, &ElementFacts::definition);
  // A new li walks up the open elements for an li to close and stops at a special one not listed
  // here. From a div inside an li it reaches and closes that li; from a ul inside an li it stops,
  // and the new item nests.
  mark(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_DIV, GUMBO_TAG_P}, &ElementFacts::itemTransparent);
  t[GUMBO_TAG_TABLE].part = TablePart::Table;
  t[GUMBO_TAG_THEAD].part = TablePart::Section;
  t[GUMBO_TAG_TBODY].part = TablePart::Section;
  t[GUMBO_TAG_TFOOT].part = TablePart::Section;
  t[GUMBO_TAG_TR].part = TablePart::Row;
  t[GUMBO_TAG_TD].part = TablePart::Cell;
  t[GUMBO_TAG_TH].part = TablePart::Cell;
  t[GUMBO_TAG_CAPTION].part = TablePart::Caption;
  return t;
}

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

const ElementFacts& facts(GumboTag tag) {
  // Built once, on the first call, even when several threads make it together.
  static const Table table = buildTable();
  // The table has GUMBO_TAG_LAST + 1 rows and no list marks the last one, so an out-of-range tag
  // gets default facts instead of a read past the array.
  if (tag < 0 || tag > GUMBO_TAG_LAST) return table[GUMBO_TAG_LAST];
  return table[tag];
}

GumboTag tagOf(std::string_view lowerName) {
  // An empty view may carry a null data pointer, so it never reaches gumbo.
  if (lowerName.empty()) return GUMBO_TAG_UNKNOWN;
  return gumbo_tagn_enum(lowerName.data(), static_cast<unsigned>(lowerName.size()));
}

TextMode textModeOf(std::string_view name) {
  // The match is exact, so "SCRIPT" would come out as Markup. noscript counts as raw text, as in a
  // browser with scripting on.
  if (nameIn(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "noscript"})) {
    return TextMode::RawText;
  }
  if (nameIn(name, {"textarea", "title"})) return TextMode::EscapableRawText;
  if (name == "plaintext") return TextMode::PlainText;
  return TextMode::Markup;
}

bool isVoidName(std::string_view name) {
  // The elements marked isVoid in the table must be here too. image is listed because the HTML
  // parser turns its start tag into an img.
  return nameIn(
      name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
             "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

}  // namespace vantrel::richtext::html
