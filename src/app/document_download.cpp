// Reading a stored file back: download as an attachment, or preview (PDF inline, text and
// Markdown as JSON). Only live files are served; the file is streamed from an open descriptor
// by the shared file server, so a deletion during a transfer does not disturb it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/document_download.h"
#include "app/document_library.h"
#include "app/document_preview.h"
#include "app/document_storage.h"
#include "app/document_validation.h"
#include "base/fs.h"
#include "base/time.h"
#include "http/file_server.h"

namespace vantrel::app {

namespace {

// Turns a document id into an HTTP answer that carries the stored file. Both handlers share one
// routine, which reads the row, gives the database connection back, opens the file and checks the
// open descriptor. A preview then branches on the name's extension, while a download goes straight
// on to the headers and the shared file server. The descriptor is owned by a local object, so the
// serving call has to finish before that routine returns.
constexpr std::string_view kMsgFileMissing = "文档文件缺失，请检查数据目录或恢复备份";
constexpr std::string_view kMsgUnsupportedPreview = "此文件类型暂不支持预览，请下载后查看";
constexpr std::string_view kPreviewCacheControl = "private, no-store";
constexpr std::string_view kPdfType = "application/pdf";

constexpr std::string_view kReadDocument =
    "SELECT original_name,storage_key,media_type,state,expires_at FROM documents WHERE id=?";

// The characters RFC 2045 excludes from a token besides space and controls.
bool isTspecial(unsigned char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Passes 0x21 to 0x7e less the characters above, so a space, DEL or any byte of a multibyte UTF-8
// character fails.
bool isTokenChar(unsigned char c) {
  return c > 0x20 && c < 0x7f && !isTspecial(c);
}

}  // namespace

// One scan finds the plainest form that fits. With "attachment", a.pdf gives filename=a.pdf, "my
// a.pdf" gives filename="my a.pdf", and é.pdf gives filename*=utf-8''%C3%A9.pdf. An empty name is
// no token but counts as printable, so it ends as filename="".
std::string contentDisposition(std::string_view disposition, std::string_view name) {
  std::string out(disposition);
  bool token = !name.empty();
  bool printable = true;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) token = false;
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) printable = false;
  }
  if (token) return out.append("; filename=").append(name);
  if (printable) {
    out.append("; filename=\"");
    for (char c : name) {
      // Unescaped, a quote in the name would end the quoted string early.
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out.append("\"");
  }
  out.append("; filename*=utf-8''");
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || c == '*' || c == '\'' || c == '%' || isTspecial(c)) {
      // A percent sign, two hex digits and the closing NUL fill the four bytes exactly; c is
      // unsigned, so it cannot widen into more digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out.append(hex);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// Serves a live document as an attachment, or previewed.
Status serveDocument(App& app, http::ResponseWriter& w, http::Request& r, bool preview) {
  TRY_ASSIGN(const int64_t id, pathID(r));
  std::string name, key, mediaType;
  {
    // Released before the transfer: the one connection must not wait on a slow client.
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto st, conn->prepare(kReadDocument));
    st.bind(1, id);
    TRY_ASSIGN(const bool row, st.step());
    // Expiry is tested here as well as state, so a file past its time gets the same 404 as an
    // unknown id even before the clean-up has marked it.
    if (!row || !isLive(st.text(3), st.optionalText(4), timeutil::timestamp())) {
      return notFoundError();
    }
    name = st.text(0);
    key = st.text(1);
    mediaType = st.text(2);
  }

  const std::string path = storedFilePath(app.config().DataDir, key);
  fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      return Error::api(404, std::string(kCodeFileMissing), std::string(kMsgFileMissing));
    }
    return fs::errnoError("open", path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fs::errnoError("stat", path);
  // Opening a directory read-only succeeds, so the kind is tested on the descriptor itself.
  if (!S_ISREG(info.st_mode)) return Error::failure("open " + path + ": not a regular file");
  http::ServedFile file;
  file.fd = fd.get();
  file.size = info.st_size;
  file.modified = timeutil::Clock::from_time_t(info.st_mtim.tv_sec) +
                  std::chrono::duration_cast<timeutil::Clock::duration>(
                      std::chrono::nanoseconds(info.st_mtim.tv_nsec));

  if (preview) {
    // Set before the branches below, so that text previews carry these headers too.
    w.header().set("Cache-Control", kPreviewCacheControl);
    w.header().set("X-Content-Type-Options", "nosniff");
    const std::string ext = fileExtension(name);
    if (ext == ".md" || ext == ".txt") return previewText(app, w, r, fd.get(), name, file.size);
    if (ext != ".pdf") {
      return Error::api(415, std::string(kCodeUnsupportedPreview),
                        std::string(kMsgUnsupportedPreview));
    }
    // An inline PDF gets this fixed type whatever media type its row holds.
    mediaType = kPdfType;
  }
  w.header().set("Content-Type", mediaType);
  w.header().set("Content-Disposition",
                 contentDisposition(preview ? "inline" : "attachment", name));
  return http::serveFile(w, r, file);
}

}  // namespace

Status downloadHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  return serveDocument(app, w, r, false);
}

Status previewHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  return serveDocument(app, w, r, true);
}

}  // namespace vantrel::app
