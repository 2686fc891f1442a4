// Downloads and previews over HTTP: headers and dispositions, byte ranges, conditional
// requests, HEAD, the text preview limit and checks, and the Markdown rendering rules.
#include <zip.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/process.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// Uploads fixtures to a running service and checks the status, headers and bytes that the download
// and preview routes give back for them. A test keeps the id returned by upload() and hands it to
// fetch(), which builds the route; outcome() flattens an error answer into one line of status,
// code and message, so a single comparison covers the three. States that an upload cannot produce
// are made by going behind the service: storedPath() leads to the file on disk and setName()
// changes the row. Such a change has to come after the upload and before the request that should
// see it.
const std::string kFileMissing = "404 file_missing 文档文件缺失，请检查数据目录或恢复备份";
const std::string kTooLarge = "413 preview_too_large 文本超过 1 MB，暂不支持预览，请下载后查看";

// A PDF-looking body whose every byte tells its position, so a wrong offset shows.
std::string pdfBody(size_t size) {
  // Past the nine header bytes, index i holds 'a' + i % 26: index 9 is 'j', 25 is 'z' and 26
  // starts again at 'a'. The size is read before the push, so it is the index of the byte being
  // added.
  std::string s = "%PDF-1.7\n";
  while (s.size() < size) s.push_back(static_cast<char>('a' + s.size() % 26));
  // For a size below nine the loop does not run and this cuts the header instead: 5 gives "%PDF-".
  s.resize(size);
  return s;
}

// A minimal .docx: a ZIP archive that lists word/document.xml.
std::string docxBody() {
  TempDir dir;
  const std::string path = dir.path() + "/a.docx";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  static const char kXml[] = "<w:document/>";
  // The last argument 0 leaves the buffer with the caller, and libzip reads it as late as
  // zip_close(), so kXml has to stay alive until then. The - 1 keeps the terminating NUL out,
  // leaving 13 bytes.
  zip_source_t* source = zip_source_buffer(archive, kXml, sizeof kXml - 1, 0);
  zip_file_add(archive, "word/document.xml", source, ZIP_FL_ENC_UTF_8);
  // The archive is written by the close, so the file can be read back after it, while `dir` is
  // still in scope.
  zip_close(archive);
  return readFile(path);
}

class DocumentDownloadTest : public SharedServiceTest {
 protected:
  // Stores with retain=true, so the document shows in the default list without a requirement
  // linking it. A failed upload is recorded but does not stop the test; it returns 0 in place of
  // an id.
  static int64_t upload(const std::string& name, const std::string& content) {
    auto r = httpRequest(port(), "POST", "/api/v1/documents?retain=true", fileForm(name, content),
                         {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << name << ": " << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }
  // `mode` becomes the last path segment, so one case can be run against both routes. A HEAD
  // caller passes {} for the headers to reach the method argument.
  static HttpResponse fetch(int64_t id, const std::string& mode,
                            const std::vector<std::pair<std::string, std::string>>& headers = {},
                            const std::string& method = "GET") {
    return httpRequest(port(), method, "/api/v1/documents/" + std::to_string(id) + "/" + mode, "",
                       headers);
  }
  static std::string outcome(const HttpResponse& r) { return describeOutcome(r); }
  // The file on disk is found by storage_key, which a change of original_name leaves as it is.
  static std::string storedPath(int64_t id) {
    return service().dataDir() + "/uploads/" +
           db().value("SELECT storage_key FROM documents WHERE id=" + std::to_string(id));
  }
  // Writes the name straight into the row, past the checks of the rename request. Single quotes
  // are doubled to stay inside the SQL literal: a'b becomes 'a''b'. A failed ASSERT leaves this
  // helper, not the calling test.
  static void setName(int64_t id, const std::string& name) {
    std::string quoted = "'";
    for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    ASSERT_TRUE(db().exec("UPDATE documents SET original_name=" + quoted +
                          "' WHERE id=" + std::to_string(id)));
  }
  // For previews that should succeed; expected refusals go through fetch() and outcome(), since
  // their status would fail the check here.
  static bj::object preview(int64_t id) {
    auto r = fetch(id, "preview");
    EXPECT_EQ(r.status, 200) << r.body;
    return bj::parse(r.body).as_object();
  }
};

}  // namespace

TEST_F(DocumentDownloadTest, DownloadAndPdfPreviewHeaders) {
  const std::string pdf = pdfBody(3 * 1024 * 1024 + 17);  // more than one chunk and buffer
  const int64_t report = upload("REPORT.PDF", pdf);
  auto dl = fetch(report, "download");
  ASSERT_EQ(dl.status, 200);
  // Compared with == so that a mismatch prints one line and not two bodies of 3 MB.
  EXPECT_TRUE(dl.body == pdf) << "downloaded bytes differ";
  EXPECT_EQ(dl.header("Content-Type"), "application/pdf");
  EXPECT_EQ(dl.header("Content-Disposition"), "attachment; filename=REPORT.PDF");
  EXPECT_EQ(dl.header("Content-Length"), std::to_string(pdf.size()));
  EXPECT_EQ(dl.header("Accept-Ranges"), "bytes");
  EXPECT_FALSE(dl.header("Last-Modified").empty());
  EXPECT_EQ(dl.header("Cache-Control"), "no-store");
  EXPECT_EQ(dl.header("X-Content-Type-Options"), "nosniff");

  // The same file meant for display: inline instead of attachment, and a cache rule that adds
  // private.
  auto pv = fetch(report, "preview");
  ASSERT_EQ(pv.status, 200);
  EXPECT_EQ(pv.header("Content-Type"), "application/pdf");
  EXPECT_EQ(pv.header("Content-Disposition"), "inline; filename=REPORT.PDF");
  EXPECT_EQ(pv.header("Cache-Control"), "private, no-store");
  EXPECT_EQ(pv.header("X-Content-Type-Options"), "nosniff");

  // HEAD must announce the length that GET would send, 3145745 here, while sending no body.
  auto head = fetch(report, "download", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(pdf.size()));
  EXPECT_TRUE(head.body.empty());

  const int64_t docx = upload("plan.docx", docxBody());
  EXPECT_EQ(outcome(fetch(docx, "preview")),
            "415 unsupported_preview 此文件类型暂不支持预览，请下载后查看");
  auto word = fetch(docx, "download");
  EXPECT_EQ(word.status, 200);
  EXPECT_EQ(word.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(word.header("Content-Disposition"), "attachment; filename=plan.docx");

  // A well-formed id without a row is 404, whereas one that is not a number is refused as input
  // with 422.
  EXPECT_EQ(outcome(fetch(999999999, "download")), "404 not_found 记录不存在");
  EXPECT_EQ(outcome(fetch(999999999, "preview")), "404 not_found 记录不存在");
  auto bad = httpRequest(port(), "GET", "/api/v1/documents/abc/download");
  EXPECT_EQ(outcome(bad), "422 validation ID 不正确");
}

TEST_F(DocumentDownloadTest, ByteRanges) {
  const std::string pdf = pdfBody(1000);
  const int64_t id = upload("ranges.pdf", pdf);
  const std::string size = std::to_string(pdf.size());

  struct Case {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
  };
  // Offsets are inclusive and the last byte is 999. So 0-99 is 100 bytes, an end of 5000 is cut to
  // 999, and -5 means the last five, 995 to 999. A start of 1000 is one past the end and cannot be
  // met, nor can the suffix -0, which asks for no bytes. In the list of two ranges both start past
  // the end, so nothing is left to send.
  const Case cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/" + size, pdf.substr(0, 100)},
      {"bytes=990-", 206, "bytes 990-999/" + size, pdf.substr(990)},
      {"bytes=-5", 206, "bytes 995-999/" + size, pdf.substr(995)},
      {"bytes=900-5000", 206, "bytes 900-999/" + size, pdf.substr(900)},
      {"bytes=1000-", 416, "bytes */" + size, ""},
      {"bytes=5000-6000,2000-", 416, "bytes */" + size, ""},
      {"bytes=-0", 416, "bytes */" + size, ""},
      // Malformed or another unit: the header is ignored.
      {"bytes=abc", 200, "", pdf},
      {"bytes=9-3", 200, "", pdf},
      {"lines=1-2", 200, "", pdf},
      // More bytes asked for than the file holds: the whole file instead.
      {"bytes=0-999,0-999", 200, "", pdf},
  };
  for (const auto& c : cases) {
    for (const std::string mode : {"download", "preview"}) {
      auto r = fetch(id, mode, {{"Range", c.range}});
      EXPECT_EQ(r.status, c.status) << mode << " " << c.range;
      EXPECT_EQ(r.header("Content-Range"), c.contentRange) << mode << " " << c.range;
      // A refused range is answered with a short text of its own, so it must not carry the
      // document's type or disposition. The wording of that text is not fixed here.
      if (c.status == 416) {
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.range;
        EXPECT_FALSE(r.body.empty());
        EXPECT_FALSE(r.hasHeader("Content-Disposition"));
      } else {
        EXPECT_TRUE(r.body == c.body) << mode << " " << c.range;
      }
    }
  }

  // Two ranges: multipart/byteranges with each part's type and range, and an exact length.
  auto multi = fetch(id, "download", {{"Range", "bytes=0-9, 500-509"}});
  ASSERT_EQ(multi.status, 206);
  const std::string type = multi.header("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  // Has to hold before the boundary is cut off, because substr() throws when its start lies beyond
  // the end of the string.
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  // The server picks the boundary, so the expected body is built from the one it sent.
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(multi.header("Content-Length"), std::to_string(multi.body.size()));
  // The first delimiter has no line break before it, the later ones do, and the closing one ends
  // in two more hyphens. A blank line separates the headers of a part from its ten bytes.
  const std::string expected =
      "--" + boundary + "\r\nContent-Type: application/pdf\r\nContent-Range: bytes 0-9/" + size +
      "\r\n\r\n" + pdf.substr(0, 10) + "\r\n--" + boundary +
      "\r\nContent-Type: application/pdf\r\nContent-Range: bytes 500-509/" + size + "\r\n\r\n" +
      pdf.substr(500, 10) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(multi.body, expected);

  // A ranged HEAD gives the length of the range, not that of the 1000-byte file.
  auto head = fetch(id, "download", {{"Range", "bytes=0-99"}}, "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("Content-Length"), "100");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(DocumentDownloadTest, ConditionalRequests) {
  const std::string pdf = pdfBody(300);
  const int64_t id = upload("cond.pdf", pdf);
  const std::string path = storedPath(id);
  // A fixed modification time, so the dates below sit on known sides of it.
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  // Read after the time is set and in the server's own format, so the rows below send back what a
  // client would have kept. HTTP dates carry whole seconds while the file time can have a
  // fraction, so the equal-date rows depend on the fraction being left out of the comparison.
  const std::string modified = fetch(id, "download").header("Last-Modified");
  ASSERT_FALSE(modified.empty());
  const std::string earlier = "Sat, 01 Jan 2000 00:00:00 GMT";
  const std::string later = "Fri, 01 Jan 2100 00:00:00 GMT";

  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // An equal date means "not modified" for If-Modified-Since (304) and passes If-Unmodified-Since
  // (200). An unreadable date is ignored. If-Range with the matching date lets the range through
  // as 206; with another date or a tag the range is dropped and the whole file comes with 200.
  const Case cases[] = {
      {{{"If-Modified-Since", modified}}, 304},
      {{{"If-Modified-Since", later}}, 304},
      {{{"If-Modified-Since", earlier}}, 200},
      {{{"If-Modified-Since", "not a date"}}, 200},
      {{{"If-None-Match", "*"}}, 304},
      // An entity tag never matches (none is given), and If-Modified-Since is then ignored.
      {{{"If-None-Match", "\"abc\""}, {"If-Modified-Since", modified}}, 200},
      {{{"If-Unmodified-Since", earlier}}, 412},
      {{{"If-Unmodified-Since", modified}}, 200},
      {{{"If-Match", "\"abc\""}}, 412},
      {{{"If-Range", modified}, {"Range", "bytes=0-9"}}, 206},
      {{{"If-Range", earlier}, {"Range", "bytes=0-9"}}, 200},
      {{{"If-Range", "\"abc\""}, {"Range", "bytes=0-9"}}, 200},
  };
  for (const auto& c : cases) {
    auto r = fetch(id, "download", c.headers);
    std::string label;
    for (const auto& [k, v] : c.headers) label += k + ": " + v + "; ";
    EXPECT_EQ(r.status, c.status) << label;
    if (c.status == 304) {
      EXPECT_TRUE(r.body.empty()) << label;
      EXPECT_EQ(r.header("Last-Modified"), modified) << label;
    }
    // For the If-Range rows this proves that the range was really dropped and not just answered
    // with another status.
    if (c.status == 200) {
      EXPECT_TRUE(r.body == pdf) << label;
    }
  }
}

TEST_F(DocumentDownloadTest, ContentDispositionForms) {
  const int64_t id = upload("name.txt", "text\n");
  struct Case {
    std::string name;
    std::string disposition;
  };
  // The characters of the name choose the form. Plain ones go bare, "*" and "~" included; a space,
  // quote, semicolon or tab calls for quotes, with backslashes before quotes and backslashes; a
  // control character such as \x01 or a non-ASCII one calls for the percent-encoded form. That
  // last form is stricter about the rest of the name: "*" stays bare in the second row but becomes
  // %2A in the seventh.
  const Case cases[] = {
      {"plain-1.txt", "attachment; filename=plain-1.txt"},
      {"a*b~c.txt", "attachment; filename=a*b~c.txt"},
      {"my file.txt", "attachment; filename=\"my file.txt\""},
      {"a\"b\\c;d.txt", "attachment; filename=\"a\\\"b\\\\c;d.txt\""},
      {"tab\there.txt", "attachment; filename=\"tab\there.txt\""},
      {"说明.md", "attachment; filename*=utf-8''%E8%AF%B4%E6%98%8E.md"},
      {"需求 a'b%*.pdf", "attachment; filename*=utf-8''%E9%9C%80%E6%B1%82%20a%27b%25%2A.pdf"},
      {"x\x01y(z).txt", "attachment; filename*=utf-8''x%01y%28z%29.txt"},
  };
  for (const auto& c : cases) {
    // Set in the database because the rename request would refuse a backslash or a new extension,
    // which some rows need.
    setName(id, c.name);
    EXPECT_EQ(fetch(id, "download").header("Content-Disposition"), c.disposition) << c.name;
  }
}

TEST_F(DocumentDownloadTest, TextPreviewLimitAndContent) {
  // 1 << 20 is 1048576 bytes, the largest text that is previewed; with "b" added it is 1048577 and
  // refused. The letters are ASCII, so the length of the JSON string equals the size on disk.
  const std::string exact(1 << 20, 'a');
  const int64_t fits = upload("exact.txt", exact);
  auto p = preview(fits);
  EXPECT_EQ(p.at("kind"), "text");
  EXPECT_EQ(p.at("text").as_string().size(), exact.size());
  EXPECT_FALSE(p.contains("html"));

  const int64_t over = upload("over.txt", exact + "b");
  EXPECT_EQ(outcome(fetch(over, "preview")), kTooLarge);
  auto head = fetch(over, "preview", {}, "HEAD");
  EXPECT_EQ(head.status, 413);
  EXPECT_TRUE(head.body.empty());
  auto headOk = fetch(fits, "preview", {}, "HEAD");
  EXPECT_EQ(headOk.status, 200);
  EXPECT_EQ(headOk.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(headOk.header("Cache-Control"), "private, no-store");
  // Over the limit is still downloadable.
  EXPECT_EQ(fetch(over, "download").status, 200);

  // The three bytes of the byte order mark are dropped from the text, and the upper-case extension
  // still counts as text.
  const int64_t bom = upload("bom.TXT", "\xEF\xBB\xBF第一行\n");
  auto b = preview(bom);
  EXPECT_EQ(b.at("text"), "第一行\n");

  // Content changed on disk after the upload check: refused, not passed through.
  const int64_t broken = upload("broken.txt", "fine\n");
  // The explicit length of 10 is needed because the constructor without it would stop at the NUL,
  // after four characters. A NUL is valid UTF-8, yet it gets the same refusal.
  for (const std::string& bytes : {std::string("bad \xff byte"), std::string("nul \0 byte", 10)}) {
    // The unnamed stream is flushed and closed at the end of this statement, so the request that
    // follows reads the new bytes.
    std::ofstream(storedPath(broken), std::ios::binary) << bytes;
    EXPECT_EQ(outcome(fetch(broken, "preview")),
              "422 validation 文本不是有效的 UTF-8 编码，请下载后查看");
  }
}

TEST_F(DocumentDownloadTest, MarkdownPreviewIsRenderedAndSanitised) {
  const std::string md =
      "# 标题\n\n"
      "[relative](docs/a.md) and ![img](pic.png)\n\n"
      "[site](https://example.com/x) <https://auto.example.org> www.bare.example.net\n\n"
      "<script>alert(1)</script>\n\n"
      "<div onclick=\"x()\">raw block</div>\n\n"
      "- [ ] open task\n- [x] done task\n\n"
      "| a | b |\n|---|---|\n| 1 | ~~gone~~ |\n\n"
      "[js](javascript:alert(2))\n";
  // A byte order mark left in front of the "#" would keep the first line from being a heading, and
  // the <h1> check below would fail.
  const int64_t id = upload("readme.MD", "\xEF\xBB\xBF" + md);
  auto p = preview(id);
  EXPECT_EQ(p.at("kind"), "markdown");
  EXPECT_FALSE(p.contains("text"));
  const std::string html(p.at("html").as_string());

  struct Check {
    std::string fragment;
    bool present;
  };
  // Substring checks on the whole output: false means nowhere in it, so the script's source may
  // not survive as visible text either. True asks for one occurrence at least, which is why the
  // check boxes are counted separately.
  const Check checks[] = {
      {"<h1>标题</h1>", true},
      {"docs/a.md", false},
      {"pic.png", false},
      {"relative", true},  // the text stays, the link goes
      {"href=\"https://example.com/x\"", true},
      {"target=\"_blank\"", true},
      {"nofollow", true},
      {"href=\"https://auto.example.org\"", true},
      {"<script", false},
      {"alert(1)", false},
      {"onclick", false},
      {"javascript:", false},
      {"type=\"checkbox\"", true},
      {"disabled", true},
      {"checked", true},
      {"<table>", true},
      {"<del>gone</del>", true},
  };
  for (const auto& c : checks) {
    EXPECT_EQ(html.find(c.fragment) != std::string::npos, c.present) << c.fragment << "\n" << html;
  }
  // Two check boxes, one of them checked.
  size_t boxes = 0;
  for (size_t at = html.find("<input"); at != std::string::npos; at = html.find("<input", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 2u) << html;
}

TEST_F(DocumentDownloadTest, StoredFileRemovedByHand) {
  const int64_t id = upload("gone-by-hand.pdf", pdfBody(100));
  std::filesystem::remove(storedPath(id));
  // The row still exists, so the code is file_missing and not the not_found of an unknown id.
  EXPECT_EQ(outcome(fetch(id, "download")), kFileMissing);
  EXPECT_EQ(outcome(fetch(id, "preview")), kFileMissing);
  // The failed reads must leave the row in place: the document stays listed, so its file can still
  // be put back.
  auto list = httpRequest(port(), "GET", "/api/v1/documents?q=gone-by-hand");
  EXPECT_EQ(bj::parse(list.body).at("total"), 1) << list.body;
}
