// The rich-text sanitiser: one engine, driven by an allow-list policy. The input is parsed as
// an HTML5 body fragment; kept elements are written back with only their allowed attributes,
// other elements are unwrapped (their text stays) or dropped with their content, comments go,
// and text is escaped. The output parses back into the same tree, so sanitising it again
// changes nothing.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::richtext {

// Accepts an attribute value; the value has its character references decoded.
using ValueCheck = bool (*)(std::string_view value);

enum class AttributeKind {
  Value,    // kept as given when its check accepts it
  Url,      // kept when it parses as an absolute URL with an allowed scheme
  Boolean,  // kept, written with an empty value
};

struct AttributeRule {
  std::string name;
  AttributeKind kind = AttributeKind::Value;
  ValueCheck check = nullptr;
};

// An allow-list. Built once (at start-up) and then only read, so one policy may serve any
// number of threads at the same time. Element names must be among those the engine knows
// how to keep (see html_elements.cpp); naming any other element is a programming error.
class Policy {
 public:
  Policy();

  // Elements kept without attributes unless attributes are allowed below.
  Policy& allowElements(std::initializer_list<std::string_view> names);
  // Attributes kept on the named elements, or on every kept element when `elements` is empty.
  Policy& allowAttributes(std::initializer_list<std::string_view> names, ValueCheck check,
                          std::initializer_list<std::string_view> elements = {});
  Policy& allowUrlAttributes(std::initializer_list<std::string_view> names,
                             std::initializer_list<std::string_view> elements);
  Policy& allowBooleanAttributes(std::initializer_list<std::string_view> names,
                                 std::initializer_list<std::string_view> elements);
  // The element is unwrapped (its content kept) unless this attribute survives.
  Policy& requireAttribute(std::string_view element, std::string_view attribute);
  // Schemes accepted in URL attributes, compared ignoring case; relative URLs never are.
  Policy& allowUrlSchemes(std::initializer_list<std::string_view> schemes);
  // Every kept link gets rel="nofollow".
  Policy& requireNoFollowOnLinks();
  // Links with a scheme and a host also get target="_blank" (and rel "noopener").
  Policy& addTargetBlankToFullyQualifiedLinks();
  // Elements removed together with everything inside them.
  Policy& dropWithContent(std::initializer_list<std::string_view> names);
  // Text the parser would move in front of a table (the caption of a policy without caption,
  // stray text between rows) goes into a cell of its own instead of being dropped. REQUIRES:
  // tbody, tr and td are allowed.
  Policy& keepStrayTableText();

  // Read side, for the engine. `tag` is a gumbo tag number.
  bool allows(int tag) const;
  const AttributeRule* attribute(int tag, std::string_view name) const;
  std::string_view requiredAttribute(int tag) const;
  bool drops(std::string_view lowerName) const;
  bool dropsTag(int tag) const;  // for tags gumbo knows; use drops() for the others
  const std::vector<std::string>& urlSchemes() const { return schemes_; }
  bool noFollow() const { return noFollow_; }
  bool targetBlank() const { return targetBlank_; }
  bool keepsStrayTableText() const { return strayTableText_; }

 private:
  struct ElementRule {
    bool allowed = false;
    std::vector<AttributeRule> attributes;
    std::string required;
  };
  void addAttributes(std::initializer_list<std::string_view> names, AttributeKind kind,
                     ValueCheck check, std::initializer_list<std::string_view> elements);

  std::vector<ElementRule> elements_;  // indexed by gumbo tag number
  std::vector<AttributeRule> everywhere_;
  std::vector<std::string> dropped_;
  std::vector<bool> droppedTags_;  // indexed by gumbo tag number
  std::vector<std::string> schemes_;
  bool noFollow_ = false;
  bool targetBlank_ = false;
  bool strayTableText_ = false;
};

// The policy for requirement description sections: paragraphs, h2 and h3, lists, quotes,
// code, bold/italic/underline/strike, line breaks and tables (table, thead, tbody, tr, th,
// td) without attributes, plus links with an absolute http, https or mailto URL and
// rel="nofollow". Text of table parts it does not keep stays in cells.
Policy descriptionPolicy();

// The policy for rendered Markdown previews: the usual user-content markup (structure, text,
// headings, lists, tables, quotes, code, links, images) with harmless attributes, absolute
// http/https/mailto URLs only, rel="nofollow", target="_blank" on fully qualified links, and
// disabled task-list check boxes.
Policy previewPolicy();

class Sanitizer {
 public:
  explicit Sanitizer(Policy policy) : policy_(std::move(policy)) {}

  // The sanitised form of `html` (any bytes; invalid UTF-8 is read as U+FFFD). Linear in the
  // size of the input. Thread-safe.
  std::string sanitize(std::string_view html) const;

  const Policy& policy() const { return policy_; }

 private:
  Policy policy_;
};

}  // namespace vantrel::richtext
