// The two policies the service uses: requirement descriptions and Markdown previews.
#include <utf8proc.h>

#include "base/text.h"
#include "richtext/sanitize.h"

namespace vantrel::richtext {

namespace {

// Elements removed with their content under both policies.
Policy& dropActiveContent(Policy& p) {
  // Each name is recorded as text and, when gumbo knows it, as a tag number, so a name without a
  // gumbo tag is still matched. Both the tag filter and the writer test for dropping before they
  // test for allowing, so a name on both lists would be dropped.
  return p.dropWithContent({"frame", "frameset", "iframe", "noembed", "noframes", "noscript",
                            "nostyle", "object", "script", "style", "title"});
}

// Plain ASCII ranges, independent of the locale; no byte of a multi-byte UTF-8 character passes.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only the value is lowered, so `words` must be given in lower case. Nothing is trimmed: "LTR"
// matches "ltr", " ltr" does not. The value is written out in its original case.
bool oneOf(std::string_view value, std::initializer_list<std::string_view> words) {
  std::string lower = text::asciiLower(value);
  for (std::string_view word : words) {
    if (lower == word) return true;
  }
  return false;
}

// `max` bounds the number of digits, not the number itself; leading zeros count towards it. An
// empty value is refused.
bool digits(std::string_view v, size_t max) {
  if (v.empty() || v.size() > max) return false;
  for (char c : v) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool isDirection(std::string_view v) {
  return oneOf(v, {"ltr", "rtl", "auto"});
}

// A language tag: letters, then hyphen-separated letters or digits ("zh", "zh-CN").
bool isLanguage(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && isAlpha(v[i])) ++i;
  // The first part needs two to eight letters, so "x-foo" is refused.
  if (i < 2 || i > 8) return false;
  while (i < v.size()) {
    if (v[i] != '-') return false;
    // Steps over the hyphen before noting the start. For "zh-CN" i goes from 2 to 3 and ends at 5,
    // a part of two; for "zh-" i stays at start and the tag is refused.
    size_t start = ++i;
    while (i < v.size() && (isAlpha(v[i]) || isDigit(v[i]))) ++i;
    if (i == start || i - start > 8) return false;
  }
  return true;
}

// Prose: letters, marks, numbers, punctuation and blanks; no symbols or controls.
bool isProse(std::string_view v) {
  // An empty value never enters the loop and passes, so alt="" is kept. One refused character
  // costs the whole attribute: "a + b" fails on the plus sign, and a tab or line feed fails as a
  // control. Quotes and "&" are punctuation and pass; the writer escapes them.
  size_t pos = 0;
  while (pos < v.size()) {
    char32_t cp = text::decodeRune(v, pos);
    if (cp == ' ') continue;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_MN:
      case UTF8PROC_CATEGORY_MC:
      case UTF8PROC_CATEGORY_ND:
      case UTF8PROC_CATEGORY_NL:
      case UTF8PROC_CATEGORY_NO:
      case UTF8PROC_CATEGORY_PC:
      case UTF8PROC_CATEGORY_PD:
      case UTF8PROC_CATEGORY_PS:
      case UTF8PROC_CATEGORY_PE:
      case UTF8PROC_CATEGORY_PI:
      case UTF8PROC_CATEGORY_PF:
      case UTF8PROC_CATEGORY_PO:
      case UTF8PROC_CATEGORY_ZS:
        continue;
      default:
        return false;
    }
  }
  return true;
}

// One to four digits: 0 to 9999.
bool isCount(std::string_view v) {
  return digits(v, 4);
}

bool isInteger(std::string_view v) {
  // Takes off one minus sign at most, so "-" leaves nothing and "--5" leaves "-5", both refused.
  // Nine digits keep the number within a 32-bit int.
  if (!v.empty() && v[0] == '-') v.remove_prefix(1);
  return digits(v, 9);
}

// Pixels or a percentage.
bool isDimension(std::string_view v) {
  // "50%" is checked as "50"; a lone "%" leaves an empty value, which is refused.
  if (!v.empty() && v.back() == '%') v.remove_suffix(1);
  return digits(v, 5);
}

bool isListType(std::string_view v) {
  // Case matters here, unlike in the oneOf checks: "a" and "A" number a list differently.
  return v == "1" || v == "a" || v == "A" || v == "i" || v == "I";
}

bool isAlignment(std::string_view v) {
  return oneOf(v, {"left", "center", "right", "justify"});
}
bool isVerticalAlignment(std::string_view v) {
  return oneOf(v, {"top", "middle", "bottom", "baseline"});
}
bool isHeaderScope(std::string_view v) {
  return oneOf(v, {"row", "col", "rowgroup", "colgroup"});
}

// A date or date and time as in ISO 8601 ("2025-03-01", "2025-03-01T08:30:00+08:00").
bool isDateTime(std::string_view v) {
  // The lower bound keeps v[i] and substr(4) within the value. Only the characters are checked,
  // not their order or ranges; a bare "2025" passes with nothing left for the second loop.
  if (v.size() < 4 || v.size() > 40) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!isDigit(v[i])) return false;
  }
  for (char c : v.substr(4)) {
    if (!isDigit(c) && c != '-' && c != ':' && c != '.' && c != '+' && c != 'T' && c != 'Z' &&
        c != ' ') {
      return false;
    }
  }
  return true;
}

// Task-list check boxes only; the value is matched exactly.
bool isCheckbox(std::string_view v) {
  return v == "checkbox";
}

}  // namespace

Policy descriptionPolicy() {
  Policy p;
  // allowElements must come before keepStrayTableText, which asserts that tbody, tr and td are
  // allowed. As caption is not listed, its text lands in a cell. A link whose href is refused
  // loses its tags but keeps its text.
  p.allowElements({"p", "br",    "h2",    "h3",    "strong", "b",          "em",   "i",
                   "u", "s",     "ul",    "ol",    "li",     "blockquote", "code", "pre",
                   "a", "table", "thead", "tbody", "tr",     "th",         "td"})
      .keepStrayTableText()
      .allowUrlAttributes({"href"}, {"a"})
      .requireAttribute("a", "href")
      .allowUrlSchemes({"http", "https", "mailto"})
      .requireNoFollowOnLinks();
  return dropActiveContent(p);
}

Policy previewPolicy() {
  Policy p;
  // Rules without an element list (dir, lang, title) hold for every kept element; the others are
  // stored per element, so "type" can have one check on ol and another on input. A refused value
  // normally costs just the attribute, but a required one costs the element: an img without an
  // accepted src, or an input that is no check box, has no content to leave behind and vanishes.
  p.allowElements({"a",      "abbr",    "address", "article", "aside", "b",          "blockquote",
                   "br",     "caption", "cite",    "code",    "dd",    "del",        "details",
                   "dfn",    "div",     "dl",      "dt",      "em",    "figcaption", "figure",
                   "footer", "h1",      "h2",      "h3",      "h4",    "h5",         "h6",
                   "header", "hr",      "i",       "img",     "input", "ins",        "kbd",
                   "li",     "main",    "mark",    "nav",     "ol",    "p",          "pre",
                   "q",      "s",       "samp",    "section", "small", "span",       "strike",
                   "strong", "sub",     "summary", "sup",     "table", "tbody",      "td",
                   "tfoot",  "th",      "thead",   "tr",      "tt",    "u",          "ul",
                   "var",    "wbr"})
      .allowAttributes({"dir"}, isDirection)
      .allowAttributes({"lang"}, isLanguage)
      .allowAttributes({"title"}, isProse)
      .allowUrlAttributes({"href"}, {"a"})
      .requireAttribute("a", "href")
      .allowUrlAttributes({"cite"}, {"blockquote", "q", "del", "ins"})
      .allowAttributes({"datetime"}, isDateTime, {"del", "ins"})
      .allowUrlAttributes({"src"}, {"img"})
      .requireAttribute("img", "src")
      .allowAttributes({"alt"}, isProse, {"img"})
      .allowAttributes({"width", "height"}, isDimension, {"img"})
      .allowAttributes({"start"}, isInteger, {"ol"})
      .allowAttributes({"type"}, isListType, {"ol"})
      .allowBooleanAttributes({"reversed"}, {"ol"})
      .allowAttributes({"value"}, isInteger, {"li"})
      .allowAttributes({"colspan", "rowspan"}, isCount, {"td", "th"})
      .allowAttributes({"align"}, isAlignment, {"td", "th"})
      .allowAttributes({"valign"}, isVerticalAlignment, {"td", "th"})
      .allowAttributes({"scope"}, isHeaderScope, {"th"})
      .allowBooleanAttributes({"open"}, {"details"})
      .allowAttributes({"type"}, isCheckbox, {"input"})
      .requireAttribute("input", "type")
      .allowBooleanAttributes({"disabled", "checked"}, {"input"})
      .allowUrlSchemes({"http", "https", "mailto"})
      .requireNoFollowOnLinks()
      .addTargetBlankToFullyQualifiedLinks();
  // The call returns a reference to the local p, so the caller gets a copy of it.
  return dropActiveContent(p);
}

}  // namespace vantrel::richtext
