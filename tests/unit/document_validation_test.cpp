/*
 * Checks what an uploaded document must satisfy, first as a multipart body and then as a stored
 * file. Body cases go through a real MultipartReader whose handler passes each event to
 * UploadRules, which keep the progress that decides the wording of a refusal. Content cases write
 * a temporary file and give validateFile its path and a separate client file name, so content and
 * extension vary independently. Both kinds of result are flattened to one string by outcome(), and
 * the tables compare that string.
 */
#include "app/document_validation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

// "ok <value>" for a success, "<status> <code> <message>" for an API refusal, "failure" for an
// unexpected one: the outcome and its expectation read side by side in the tables below.
std::string outcome(const Result<std::string>& r) {
  if (r.ok()) return "ok " + *r;
  if (!r.error().isApi()) return "failure";
  return std::to_string(r.error().status()) + " " + r.error().code() + " " + r.error().message();
}

// Has to keep the layout outcome() prints for an API error, as the tables compare the two strings
// whole.
std::string refusal(std::string_view message) {
  return "422 validation " + std::string(message);
}

// ---- The one-file rules, driven by the multipart reader as the upload handler drives them.

class RulesHandler : public http::MultipartHandler {
 public:
  explicit RulesHandler(int64_t maxFileBytes) : rules(maxFileBytes) {}
  Status onPartBegin(const http::PartHeaders& h) override {
    // Stores the accepted file name, or returns the refusal at once, which ends the reading.
    TRY_ASSIGN(name, rules.partBegin(h));
    return okStatus();
  }
  // The rules need only the length of the data; the bytes themselves are dropped here.
  Status onPartData(std::string_view data) override { return rules.partData(data.size()); }
  Status onPartEnd() override { return rules.partEnd(); }
  Status onBodyEnd() override { return rules.bodyEnd(); }

  UploadRules rules;
  std::string name;
};

// Runs one whole body through the reader and gives "<name> <bytes>", for example "a.txt 5", or the
// error that stopped it. finish() is called only after a clean feed, because it is what reports a
// body that ends too early.
Result<std::string> receive(std::string_view body, int64_t maxFileBytes) {
  RulesHandler h(maxFileBytes);
  http::MultipartReader reader("B", h);
  Status s = reader.feed(body);
  if (s.ok()) s = reader.finish();
  if (!s.ok()) {
    // A failure has two sources. With a reader fault the body itself is broken, and the rules
    // choose the message from how far the upload had got. Without one, a handler callback refused
    // the body, and its error is passed on unchanged.
    if (reader.fault() != http::MultipartFault::None) return h.rules.readFailure();
    return std::move(s).error();
  }
  return h.name + " " + std::to_string(h.rules.fileBytes());
}

// Leaves the part open, without the line break and delimiter that end it, so that a case can close
// it, add another part or cut the body off there.
std::string filePart(std::string_view filename, std::string_view content) {
  return "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         std::string(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
         std::string(content);
}

TEST(UploadRulesTest, BodiesInStepOrder) {
  // The leading line break belongs to the delimiter and not to the file, which is why "hello"
  // counts 5 bytes and fits a limit of 5.
  const std::string end = "\r\n--B--\r\n";
  const std::string field = "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi";
  struct Case {
    const char* label;
    std::string body;
    int64_t max;
    std::string want;
  };
  // Where a body breaks several rules, the first one reached decides. "hello world" with a limit
  // of 4 is too large even though it is also cut off, and an empty file is reported as empty
  // although a further part begins after it. Once a file has ended properly, whatever follows its
  // delimiter other than the end of the body counts as a second part, even if it is broken.
  const std::vector<Case> cases = {
      {"one file", filePart("a.txt", "hello") + end, 100, "ok a.txt 5"},
      {"preamble and epilogue", "pre\r\n" + filePart("a.txt", "hello") + end + "post", 100,
       "ok a.txt 5"},
      {"windows path", filePart(R"(C:\docs\plan.docx)", "x") + end, 100, "ok plan.docx 1"},
      {"unix path", filePart("/home/u/notes.md", "x") + end, 100, "ok notes.md 1"},
      {"name kept untrimmed", filePart(" a b .txt", "x") + end, 100, "ok  a b .txt 1"},
      {"exactly the limit", filePart("a.txt", "hello") + end, 5, "ok a.txt 5"},

      {"second part", filePart("a.txt", "hello") + "\r\n" + field + end, 100,
       refusal(kUploadOneFileMessage)},
      {"two files", filePart("a.txt", "hello") + "\r\n" + filePart("b.txt", "x") + end, 100,
       refusal(kUploadOneFileMessage)},
      {"plain field named file",
       "--B\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nvalue" + end, 100,
       refusal(kUploadFieldMessage)},
      {"other field first", field + "\r\n" + filePart("a.txt", "x") + end, 100,
       refusal(kUploadFieldMessage)},
      {"empty file name", filePart("", "x") + end, 100, refusal(kUploadFieldMessage)},
      {"not form-data",
       "--B\r\nContent-Disposition: attachment; name=\"file\"; filename=\"a.txt\"\r\n\r\nx" + end,
       100, refusal(kUploadFieldMessage)},
      {"no disposition", "--B\r\n\r\nx" + end, 100, refusal(kUploadFieldMessage)},
      {"one byte over the limit", filePart("a.txt", "hello") + end, 4,
       "413 too_large " + std::string(kUploadTooLargeMessage)},
      {"over the limit and cut off", filePart("a.txt", "hello world"), 4,
       "413 too_large " + std::string(kUploadTooLargeMessage)},
      {"empty file", filePart("a.txt", "") + end, 100, refusal(kUploadEmptyMessage)},
      {"cut off inside the file", filePart("a.txt", "hel"), 100, refusal(kUploadIncompleteMessage)},
      {"cut off inside the next delimiter", filePart("a.txt", "hello") + "\r\n--B", 100,
       refusal(kUploadIncompleteMessage)},
      {"cut off after the file", filePart("a.txt", "hello") + "\r\n--B\r\n", 100,
       refusal(kUploadOneFileMessage)},
      {"broken delimiter after the file", filePart("a.txt", "hello") + "\r\n--B junk\r\n", 100,
       refusal(kUploadOneFileMessage)},
      {"empty file then cut off", filePart("a.txt", "") + "\r\n--B\r\n", 100,
       refusal(kUploadEmptyMessage)},
      {"no part", "--B--\r\n", 100, refusal(kUploadNoPartMessage)},
      {"no delimiter", "hello", 100, refusal(kUploadNoPartMessage)},
      {"empty body", "", 100, refusal(kUploadNoPartMessage)},
      {"oversized part header",
       "--B\r\nX-Pad: " + std::string(http::kMaxPartHeaderBytes, 'p') + "\r\n\r\nx" + end, 100,
       refusal(kUploadNoPartMessage)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(receive(c.body, c.max)), c.want) << c.label;
  }
}

TEST(UploadRulesTest, Boundary) {
  // A quoted boundary may contain a space and is returned without its quotes.
  EXPECT_EQ(outcome(uploadBoundary("multipart/form-data; boundary=\"x y\"")), "ok x y");
  EXPECT_EQ(outcome(uploadBoundary("application/json")), refusal(kUploadNotMultipartMessage));
  // The right type without a boundary is refused like any other type, as the body could not be
  // split.
  EXPECT_EQ(outcome(uploadBoundary("multipart/form-data")), refusal(kUploadNotMultipartMessage));
  EXPECT_EQ(outcome(uploadBoundary("")), refusal(kUploadNotMultipartMessage));
}

TEST(UploadRulesTest, LastPathElement) {
  // Both slash and backslash separate, whatever system the client runs on, and trailing separators
  // are ignored. A name made only of separators gives "/", while spaces around the last element
  // are kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plan.docx", "plan.docx"},
      {R"(C:\docs\plan.docx)", "plan.docx"},
      {"/tmp/a.txt", "a.txt"},
      {R"(..\..\etc/passwd)", "passwd"},
      {"a/b/", "b"},
      {R"(dir\)", "dir"},
      {"/", "/"},
      {R"(\\)", "/"},
      {R"(a\ b )", " b "},
      {"报告.pdf", "报告.pdf"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(lastPathElement(name), want) << name;
}

// ---- Content checks.

TEST(DocumentValidationTest, FileExtension) {
  // The extension starts at the last dot of the last path element and is lowercased: "a.tar.GZ"
  // gives ".gz", but the dot in "dir.d/file" belongs to a directory and gives none. A final dot
  // alone gives ".", which differs from having no extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.pdf", ".pdf"}, {"REPORT.PDF", ".pdf"}, {"a.tar.GZ", ".gz"},    {"README", ""},
      {"a.", "."},       {".md", ".md"},         {"dir.d/file", ""},     {"a.b/c.TXT", ".txt"},
      {"", ""},          {"x.Docx", ".docx"},    {"报告.Xlsx", ".xlsx"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(fileExtension(name), want) << name;
}

TEST(DocumentValidationTest, SniffImageType) {
  using namespace std::string_literals;
  // The s suffix keeps the length of each literal. Without it the icon signature, which starts
  // with a NUL byte, would become an empty string. RIFF alone proves nothing, as the WAVE case
  // shows; the WEBP mark after the four size bytes is needed too.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"\x89PNG\r\n\x1a\n"s, "image/png"},
      {"\x89PNG\r\n\x1a"s, std::nullopt},
      {"\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"GIF89a..."s, "image/gif"},
      {"GIF87a"s, "image/gif"},
      {"BM...."s, "image/bmp"},
      {"\x00\x00\x01\x00"s, "image/x-icon"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, std::nullopt},
      {"%PDF-1.4"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(sniffImageType(bytes), want) << bytes;
}

class ValidateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "validate-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and dir_ is set
    // only once the directory exists.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(std::string_view content) {
    // The stored name has no extension, so a check can only judge the name passed beside the path.
    const std::string path = (dir_ / ("f" + std::to_string(++count_))).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is used.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A ZIP archive whose directory lists `entries`, made by the same library that reads it.
  std::string writeZip(const std::vector<std::string>& entries) {
    const std::string path = (dir_ / ("z" + std::to_string(++count_))).string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr) return path;
    // Static because libzip keeps only a pointer to this data and reads it in zip_close.
    static constexpr char kXml[] = "<?xml version=\"1.0\"?><x/>";
    for (const auto& entry : entries) {
      // The size leaves out the terminating NUL, and the final 0 tells libzip not to free the
      // buffer.
      zip_source_t* source = zip_source_buffer(archive, kXml, sizeof kXml - 1, 0);
      EXPECT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << entry;
    }
    // The archive is written to disk only here, so a failure means there is no file to check.
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  std::string check(std::string_view content, std::string_view name) {
    return outcome(validateFile(write(content), name));
  }

  std::filesystem::path dir_;
  int count_ = 0;
};

const std::string kMismatch = refusal(kContentMismatchMessage);
const std::string kUnsupported = refusal(kUnsupportedTypeMessage);
const std::string kText = "ok text/plain; charset=utf-8";

TEST_F(ValidateFileTest, BySignature) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1a\n"s;
  const std::string ole2 = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"s;
  struct Case {
    std::string name;
    std::string content;
    std::string want;
  };
  // Only the leading bytes count: a PNG signature followed by garbage passes, and so does the bare
  // signature, while one byte less is a mismatch. The signature must also belong to the extension,
  // so PNG bytes named .jpeg are refused. An extension that is not accepted gets its own message,
  // whatever the content is.
  const std::vector<Case> cases = {
      {"REPORT.PDF", "%PDF-1.7\n%binary", "ok application/pdf"},
      {"a.pdf", "%PDF-", "ok application/pdf"},
      {"a.pdf", "%PDF", kMismatch},
      {"a.pdf", " %PDF-1.7", kMismatch},
      {"a.png", png + "\x00garbage that is no image at all\xff"s, "ok image/png"},
      {"a.PNG", png, "ok image/png"},
      {"a.png", png.substr(0, 7), kMismatch},
      {"a.png", "\xff\xd8\xff\xe0"s, kMismatch},
      {"a.jpg", "\xff\xd8\xff"s, "ok image/jpeg"},
      {"a.JPEG", "\xff\xd8\xff\xdb\x00\x43"s, "ok image/jpeg"},
      {"a.jpg", "\xff\xd8"s, kMismatch},
      {"a.jpeg", png, kMismatch},
      {"old.doc", ole2 + "rest"s, "ok application/octet-stream"},
      {"old.XLS", ole2, "ok application/octet-stream"},
      {"old.doc", ole2.substr(0, 7), kMismatch},
      {"old.xls", "%PDF-1.7", kMismatch},
      // A correct signature does not rescue a refused extension.
      {"setup.exe", "MZ\x90\x00"s, kUnsupported},
      {"a.pdf.exe", "%PDF-1.7", kUnsupported},
      {"slides.ppt", ole2, kUnsupported},
      {"slides.pptx", "PK\x03\x04"s, kUnsupported},
      {"README", "hello", kUnsupported},
      {"pdf", "%PDF-1.7", kUnsupported},
      {"a.", "x", kUnsupported},
      {"a.htm", "<html>", kUnsupported},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.content, c.name), c.want) << c.name;
}

TEST_F(ValidateFileTest, OfficeOpenXmlByDirectoryEntry) {
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    std::string want;
  };
  const std::string octet = "ok application/octet-stream";
  // Every entry holds the same tiny XML, so the entry names alone decide. The main part of the
  // format is enough, as "PLAN.DOCX" passes without [Content_Types].xml, but its path must match
  // in full and in case.
  const std::vector<Case> cases = {
      {"plan.docx", {"[Content_Types].xml", "word/document.xml"}, octet},
      {"PLAN.DOCX", {"word/document.xml"}, octet},
      {"book.xlsx", {"[Content_Types].xml", "xl/workbook.xml"}, octet},
      // A workbook renamed to .docx, and the other way round.
      {"renamed.docx", {"[Content_Types].xml", "xl/workbook.xml"}, kMismatch},
      {"renamed.xlsx", {"word/document.xml"}, kMismatch},
      // The name must match exactly.
      {"a.docx", {"Word/Document.xml"}, kMismatch},
      {"a.docx", {"x/word/document.xml"}, kMismatch},
      {"a.docx", {"word/document.xml.bak"}, kMismatch},
      {"a.xlsx", {"xl/workbook.xml/"}, kMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(validateFile(writeZip(c.entries), c.name)), c.want) << c.name;
  }
  // A ZIP signature is not enough; the file must open as an archive before its entries can be
  // looked up.
  EXPECT_EQ(check("PK\x03\x04 not really an archive", "a.docx"), kMismatch);
  EXPECT_EQ(check("%PDF-1.7", "a.xlsx"), kMismatch);
}

TEST_F(ValidateFileTest, Text) {
  using namespace std::string_literals;
  struct Case {
    std::string label;
    std::string content;
    std::string want;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x00def"
  // would be read as one escape instead of a NUL and three letters.
  const std::vector<Case> cases = {
      {"ascii", "hello\n", kText},
      {"chinese", "需求说明\r\n第二行", kText},
      {"empty", "", kText},
      {"byte order mark", "\xef\xbb\xbf# 标题\n"s, kText},
      {"encoded replacement character",
       "a\xef\xbf\xbd"
       "b"s,
       kText},
      {"largest code point", "\xf4\x8f\xbf\xbf"s, kText},
      {"NUL",
       "abc\x00"
       "def"s,
       kMismatch},
      {"UTF-16LE with BOM", "\xff\xfeh\x00i\x00"s, kMismatch},
      {"UTF-16BE without BOM", "\x00h\x00i"s, kMismatch},
      {"Latin-1", "caf\xe9"s, kMismatch},
      {"overlong slash", "\xc0\xaf"s, kMismatch},
      {"overlong three bytes", "\xe0\x80\xaf"s, kMismatch},
      {"surrogate", "\xed\xa0\x80"s, kMismatch},
      {"above U+10FFFF", "\xf4\x90\x80\x80"s, kMismatch},
      {"lone continuation", "a\x80"s, kMismatch},
      {"cut at the end", "ok \xe4\xb8"s, kMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.content, "notes.txt"), c.want) << c.label;
    // The same content under an uppercase .MD name must give the same answer, so both text
    // extensions share one check.
    EXPECT_EQ(check(c.content, "README.MD"), c.want) << c.label << " (.md)";
  }
}

// The text check reads in fixed buffers; a character may straddle any buffer edge, and a fault
// may lie far beyond the first one.
TEST_F(ValidateFileTest, TextAcrossReadBuffers) {
  // These characters take two, three and four bytes in UTF-8.
  for (std::string ch : {"é", "世", "😀"}) {
    // Moves the character across the edge one byte at a time. The first position ends it exactly
    // at the edge and the last starts it in the next buffer; for the three-byte one, the positions
    // between leave two bytes and then one before the edge.
    for (size_t at = kTextCheckBuffer - ch.size(); at <= kTextCheckBuffer; ++at) {
      const std::string pad(at, 'a');
      EXPECT_EQ(check(pad + ch + "z", "a.txt"), kText) << ch << " at " << at;
      // The last byte becomes a plain letter, so the fault shows only if the bytes seen before the
      // edge are remembered.
      std::string broken = ch;
      broken.back() = 'z';
      EXPECT_EQ(check(pad + broken + "z", "a.txt"), kMismatch) << ch << " broken at " << at;
      // Here the file ends inside the character, which can be noticed only when there is nothing
      // more to read.
      EXPECT_EQ(check(pad + ch.substr(0, ch.size() - 1), "a.txt"), kMismatch)
          << ch << " cut at " << at;
    }
  }
  std::string large(10 * kTextCheckBuffer + 17, 'x');
  EXPECT_EQ(check(large, "big.md"), kText);
  // Offset 3 of the tenth buffer, so a check that stopped after the first buffers would still
  // accept the file.
  large[9 * kTextCheckBuffer + 3] = '\0';
  EXPECT_EQ(check(large, "big.md"), kMismatch);
}

TEST_F(ValidateFileTest, UnreadableFileIsAnInternalFailure) {
  EXPECT_EQ(outcome(validateFile((dir_ / "missing").string(), "a.pdf")), "failure");
  // The file is opened before the extension is judged.
  EXPECT_EQ(outcome(validateFile((dir_ / "missing").string(), "a.exe")), "failure");
  // A directory has no content to read, and this must count as a failure, not as an empty text
  // file, which would pass.
  EXPECT_EQ(outcome(validateFile(dir_.string(), "a.txt")), "failure");
}

}  // namespace
}  // namespace vantrel::app
