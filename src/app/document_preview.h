// Markdown previews: the GitHub Flavored Markdown renderer, built once and shared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct cmark_syntax_extension;

namespace vantrel::app {

// CommonMark with the tables, strikethrough, autolink and task-list extensions. Raw HTML in
// the source is never passed through. The output still goes through the preview sanitiser.
class MarkdownRenderer {
 public:
  MarkdownRenderer();
  // HTML for `markdown`. Thread-safe: each call uses its own parser.
  Result<std::string> render(std::string_view markdown) const;

 private:
  std::vector<cmark_syntax_extension*> extensions_;
};

}  // namespace vantrel::app
