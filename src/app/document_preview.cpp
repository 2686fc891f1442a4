// Text and Markdown previews: at most 1 MiB of UTF-8 without NUL, answered as JSON; Markdown
// rendered with the GFM extensions and then sanitised with the preview policy.
#include "app/document_preview.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "app/api.h"
#include "app/app.h"
#include "app/document_validation.h"
#include "base/json_record.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// Builds the JSON preview of a text or Markdown file from an open descriptor that the caller owns.
// The size is checked first, then the content is read in full, checked for NUL and encoding, and
// stripped of its byte order mark. Markdown next passes through the renderer and the sanitiser
// into the html member, while other text goes out unchanged in text. The renderer looks its
// extensions up once and makes a new parser for each call, so calls share no parse state.
constexpr std::string_view kMsgPreviewTooLarge = "文本超过 1 MB，暂不支持预览，请下载后查看";
constexpr std::string_view kMsgNotUtf8 = "文本不是有效的 UTF-8 编码，请下载后查看";
constexpr int64_t kPreviewLimit = 1 << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kKindText = "text";
constexpr std::string_view kKindMarkdown = "markdown";
constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tasklist"};

// Only one of text and html is filled, and an empty one is left out, so an empty text file answers
// with its kind alone.
struct TextPreview {
  std::string kind;
  std::string text;
  std::string html;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("kind", &TextPreview::kind),
                      json::field("text", &TextPreview::text, json::omitEmpty),
                      json::field("html", &TextPreview::html, json::omitEmpty)};
  }
};

Error previewTooLarge() {
  return Error::api(413, std::string(kCodePreviewTooLarge), std::string(kMsgPreviewTooLarge));
}

}  // namespace

// Registration has to come before the lookup, which finds only registered extensions. A name that
// is not found is skipped, and its syntax is then rendered as ordinary Markdown.
MarkdownRenderer::MarkdownRenderer() {
  cmark_gfm_core_extensions_ensure_registered();
  for (const char* name : kExtensions) {
    if (auto* ext = cmark_find_syntax_extension(name)) extensions_.push_back(ext);
  }
}

Result<std::string> MarkdownRenderer::render(std::string_view markdown) const {
  using Parser = std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)>;
  using Node = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
  Parser parser(cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
  if (!parser) return Error::failure("markdown: cannot create parser");
  for (auto* ext : extensions_) {
    if (!cmark_parser_attach_syntax_extension(parser.get(), ext)) {
      return Error::failure("markdown: cannot attach extension");
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  Node doc(cmark_parser_finish(parser.get()), &cmark_node_free);
  if (!doc) return Error::failure("markdown: cannot parse");
  // The extension list belongs to the parser, which therefore has to outlive this call, although
  // parsing is over.
  char* html = cmark_render_html(doc.get(), CMARK_OPT_DEFAULT,
                                 cmark_parser_get_syntax_extensions(parser.get()));
  if (!html) return Error::failure("markdown: cannot render");
  std::string out(html);
  // The buffer comes from cmark's allocator, so it goes back through the same one once it has been
  // copied.
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

Status previewText(App& app, http::ResponseWriter& w, const http::Request& r, int fd,
                   std::string_view name, int64_t size) {
  // The limit is on the file's size, so HEAD is refused like GET without reading anything.
  if (size > kPreviewLimit) return previewTooLarge();
  if (r.method == "HEAD") {
    w.header().set("Content-Type", "application/json; charset=utf-8");
    w.writeHeader(200);
    return {};
  }

  // One byte past the limit tells a file that grew since its size was read.
  std::string content(static_cast<size_t>(kPreviewLimit) + 1, '\0');
  size_t got = 0;
  while (got < content.size()) {
    // A read may return less than asked, so each one continues at the offset reached so far; pread
    // leaves the descriptor's own position alone.
    const ssize_t n =
        ::pread(fd, content.data() + got, content.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::failure(std::string("read preview: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The buffer holds 1,048,577 bytes: a file of exactly 1,048,576 passes, and one more byte is
  // refused.
  if (got > static_cast<size_t>(kPreviewLimit)) return previewTooLarge();
  content.resize(got);
  // NUL needs its own test because it is valid UTF-8.
  if (content.find('\0') != std::string::npos || !text::isValidUtf8(content)) {
    return validationError(std::string(kMsgNotUtf8));
  }
  if (text::startsWith(content, kBom)) content.erase(0, kBom.size());

  TextPreview out;
  if (fileExtension(name) == ".md") {
    out.kind = kKindMarkdown;
    TRY_ASSIGN(const std::string html, app.markdown().render(content));
    // Only the sanitised markup is put in the answer; the renderer's direct output stays local.
    out.html = app.previewSanitizer().sanitize(html);
  } else {
    out.kind = kKindText;
    out.text = std::move(content);
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
