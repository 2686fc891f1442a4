// What the HTML5 tree builder does with each element a policy may keep. The tag filter and the
// sanitiser both consult these facts so that the markup they write parses back into exactly
// the tree they meant, with nothing closed, moved or re-opened by the parser.
#pragma once

#include <gumbo.h>

#include <string_view>

namespace vantrel::richtext::html {

// Where an element sits in table structure; the rank orders which end tags may close which.
enum class TablePart { None, Cell, Caption, Row, Section, Table };

struct ElementFacts {
  bool supported = false;        // a policy may keep it: the facts below are complete for it
  bool isVoid = false;           // has no content and no end tag
  bool special = false;          // the parser's "special" category
  bool formatting = false;       // on the list of active formatting elements
  bool closesP = false;          // its start tag closes an open p in button scope
  bool heading = false;          // h1 to h6
  bool listItem = false;         // li
  bool definition = false;       // dd, dt
  bool itemTransparent = false;  // address, div, p: skipped when a list item looks for its sibling
  TablePart part = TablePart::None;
};

// Facts about the element with this tag; every field is false for unsupported tags.
const ElementFacts& facts(GumboTag tag);

// The tag of an ASCII-lower-case element name, GUMBO_TAG_UNKNOWN for names gumbo does not know.
GumboTag tagOf(std::string_view lowerName);

// Rank of a table part for end-tag matching: a cell closes nothing above a row, and so on.
inline int rank(TablePart part) {
  return static_cast<int>(part);
}

// Table, row group and row hold only table parts (and white space) in a stable tree.
inline bool holdsOnlyTableParts(TablePart part) {
  return part == TablePart::Table || part == TablePart::Section || part == TablePart::Row;
}

// Elements whose start tag switches the tokenizer away from markup, and how.
enum class TextMode { Markup, RawText, EscapableRawText, PlainText };
TextMode textModeOf(std::string_view lowerName);

// Elements that never have content or an end tag, by name (including ones no policy keeps).
bool isVoidName(std::string_view lowerName);

// Code points the parser reads as U+FFFD when they appear literally (controls other than
// white space, C1 controls, noncharacters) but keeps when written as a character reference.
inline bool needsReference(char32_t cp) {
  return (cp >= 0x01 && cp <= 0x08) || cp == 0x0B || (cp >= 0x0E && cp <= 0x1F) ||
         (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// HTML's ASCII white space (the parser turns CR into LF before building the tree).
inline bool isHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace vantrel::richtext::html
