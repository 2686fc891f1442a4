// Text and Markdown previews, and the GitHub Flavored Markdown renderer, built once and shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/message.h"

struct cmark_syntax_extension;

namespace vantrel::app {

class App;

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

// Answers the preview of the text or Markdown file open as `fd` (`size` bytes, named `name`):
// {"kind", "text"} or {"kind", "html"}, 413 above 1 MiB, 422 unless UTF-8 without NUL. HEAD
// gets the headers only.
Status previewText(App& app, http::ResponseWriter& w, const http::Request& r, int fd,
                   std::string_view name, int64_t size);

}  // namespace vantrel::app
