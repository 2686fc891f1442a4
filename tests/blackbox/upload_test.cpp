// Document upload against the real service: what is stored and how, what is refused, and that a
// refused or broken upload leaves nothing behind in tmp/, uploads/ or the documents table.
#include <sys/stat.h>
#include <time.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/process.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
using namespace std::string_literals;

namespace {

// Builds the form in which outcome() renders a 422 answer with the code "validation", so the
// constants below compare directly with its result.
std::string validation(const std::string& message) {
  return "422 validation " + message;
}
const std::string kBadRetain = validation("retain 参数不正确");
const std::string kNotMultipart = validation("请选择上传文件");
const std::string kNoPart = validation("没有上传文件");
const std::string kField = validation("上传字段必须为 file");
const std::string kBadName = validation("文件名不能为空，且不能超过 200 个字符");
// Status 413 with its own code, so it is not built by validation().
const std::string kTooLarge = "413 too_large 文件超过大小限制";
const std::string kIncomplete = validation("文件上传不完整，请重试");
const std::string kEmpty = validation("不能上传空文件");
const std::string kOneFile = validation("一次只能上传一个文件");
const std::string kUnsupported =
    validation("不支持此文件类型，请上传 PDF、Office 文档、文本或 PNG/JPG 图片");
const std::string kMismatch = validation("文件内容与扩展名不匹配，或文件格式不正确");

const std::string kText = "text/plain; charset=utf-8";
const std::string kOctets = "application/octet-stream";
// Carries the PDF signature and one empty object, 29 bytes in all. That is enough for the upload
// to be accepted as a PDF.
const std::string kPdf = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n";

// "201", or "<status> <code> <message>" for a refusal: the outcome reads as one string beside
// the expectation.
std::string outcome(const HttpResponse& r) {
  if (r.status == 201) return "201";
  boost::system::error_code ec;
  auto v = boost::json::parse(r.body, ec);
  // A body that is not the expected error object is shown raw after the status, so a failed
  // comparison prints what the service really answered. The error code overload keeps a parse
  // failure from throwing.
  if (ec || !v.is_object() || !v.as_object().contains("code")) {
    return std::to_string(r.status) + " " + r.body;
  }
  return std::to_string(r.status) + " " + std::string(v.at("code").as_string()) + " " +
         std::string(v.at("message").as_string());
}

// Sends a complete upload in one request. The content type can be replaced so that a test can send
// one that does not fit the body.
HttpResponse upload(uint16_t port, const std::string& body, const std::string& query = "",
                    const std::string& contentType = formContentType()) {
  return httpRequest(port, "POST", "/api/v1/documents" + query, body,
                     {{"Content-Type", contentType}});
}

// The head of an upload whose body the test sends itself, in pieces or not at all.
std::string uploadHead(uint16_t port, size_t contentLength, const std::string& query = "",
                       const std::string& extraFields = "") {
  // contentLength is what the head announces, whatever the test sends afterwards. Each line in
  // extraFields must end in CRLF itself, because the last CRLF appended here is the blank line
  // that closes the head.
  return "POST /api/v1/documents" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: " + formContentType() +
         "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" + extraFields + "\r\n";
}

// Rows of a query on the running service's database, as "a|b|c".
std::vector<std::string> dbRows(const std::string& dataDir, const std::string& sql) {
  // Opens the database file anew for each query, beside the running service.
  return TestDb(dataDir + "/app.db").rows(sql);
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

unsigned permissions(const std::string& path) {
  struct stat st {};
  // A missing file gives 0, which fails a comparison with 0600 instead of stopping the test.
  if (::stat(path.c_str(), &st) != 0) return 0;
  // The mask 07777 also keeps the setuid, setgid and sticky bits, so a stray one shows up in the
  // comparison.
  return st.st_mode & 07777;
}

// What a refused or broken upload must leave as it was.
struct Storage {
  // The defaulted comparison covers the three members, so a leftover in just one place makes two
  // snapshots differ. Names and ids are compared, not file contents.
  std::set<std::string> tmp;
  std::set<std::string> uploads;
  std::vector<std::string> documents;
  bool operator==(const Storage&) const = default;
};

// Takes the three readings one after the other, not as one atomic snapshot. While an upload is
// still being handled, callers poll until the state settles.
Storage storage(const std::string& dataDir) {
  return {filesIn(dataDir + "/tmp"), filesIn(dataDir + "/uploads"),
          dbRows(dataDir, "SELECT id FROM documents ORDER BY id")};
}

// GoogleTest finds this operator through the namespace of Storage and prints both snapshots when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Storage& s) {
  os << "tmp:";
  for (const auto& f : s.tmp) os << " " << f;
  os << "; uploads:";
  for (const auto& f : s.uploads) os << " " << f;
  os << "; documents:";
  for (const auto& id : s.documents) os << " " << id;
  return os;
}

// Polls `done` until it holds or 10 s have passed.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so it runs at least once and a condition that
  // already holds returns without sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A ZIP archive holding one small entry per name.
std::string zipWith(const std::vector<std::string>& entries) {
  // The archive lives in a temporary directory that is removed on return; its bytes are read into
  // the result before that.
  TempDir dir;
  const std::string path = dir.path() + "/archive.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "zip_open failed: " << error;
    return {};
  }
  static constexpr char kXml[] = "<?xml version=\"1.0\"?><x/>";
  for (const auto& entry : entries) {
    // libzip reads the buffer when the archive is closed, not here, so the data must outlive the
    // loop; it is static for that reason. The final 0 tells libzip not to free it, and the size
    // leaves out the terminating NUL.
    zip_source_t* source = zip_source_buffer(archive, kXml, sizeof kXml - 1, 0);
    EXPECT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << entry;
  }
  // Closing writes the archive to disk, so the file can be read only after this.
  EXPECT_EQ(zip_close(archive), 0);
  return readFile(path);
}

// Bytes that look like nothing in particular (no CR, so no delimiter can form by accident).
std::string noise(size_t size) {
  std::string out(size, '\0');
  // The fixed seed makes the output repeatable: equal sizes give equal bytes, and a shorter result
  // is a prefix of a longer one. The seed must not be 0, since the shifts and XORs below would
  // then yield zeros for ever.
  uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
    // Delimiters inside a multipart body start with CR LF, so replacing CR rules them out.
    if (c == '\r') c = 'r';
  }
  return out;
}

// An RFC 3339 UTC instant as whole seconds since the epoch and its fraction digits.
std::optional<std::pair<time_t, std::string>> parseInstant(const std::string& text) {
  // The fraction is optional, one to nine digits, and must not end in 0: ".12Z" matches, ".120Z"
  // and ".0Z" do not. Without a fraction the second group is empty.
  static const std::regex kForm(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d{0,8}[1-9]))?Z)");
  std::smatch m;
  if (!std::regex_match(text, m, kForm)) return std::nullopt;
  struct tm t {};
  if (strptime(m[1].str().c_str(), "%Y-%m-%dT%H:%M:%S", &t) == nullptr) return std::nullopt;
  // timegm reads the fields as UTC, so the result does not depend on the time zone of the machine
  // running the tests.
  return std::pair{timegm(&t), m[2].str()};
}

// A stored upload as the answer and the database show it.
struct StoredUpload {
  // Stays at its defaults when the answer was not a 201; a caller can tell by the empty record.
  int64_t id = 0;
  std::string key;
  boost::json::object record;
};

// Checks a 201 answer: the record's members and their order, the row behind it, and the stored
// file (its bytes, its name being the storage key, mode 0600).
StoredUpload expectStored(const std::string& dataDir, const HttpResponse& r,
                          const std::string& content, const std::string& name,
                          const std::string& mediaType) {
  StoredUpload out;
  EXPECT_EQ(outcome(r), "201") << name;
  if (r.status != 201) return out;
  out.record = boost::json::parse(r.body).as_object();
  const auto& doc = out.record;
  // Boost.JSON keeps object members in the order they were parsed, so comparing the list of keys
  // checks their order as well.
  std::vector<std::string> keys;
  for (const auto& member : doc) keys.emplace_back(member.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"retained", "state", "expires_at", "reference_count", "id",
                                      "original_name", "size", "media_type", "created_at"}));
  EXPECT_EQ(doc.at("original_name").as_string(), name);
  EXPECT_EQ(doc.at("size").as_int64(), static_cast<int64_t>(content.size())) << name;
  EXPECT_EQ(doc.at("media_type").as_string(), mediaType) << name;
  EXPECT_EQ(doc.at("reference_count").as_int64(), 0);
  out.id = doc.at("id").as_int64();

  const std::string where = " FROM documents WHERE id = " + std::to_string(out.id);
  // The storage key is not among the members of the answer, so it has to come from the database
  // before the row and the file can be checked.
  const auto storedKeys = dbRows(dataDir, "SELECT storage_key" + where);
  const auto rows = dbRows(dataDir,
                           "SELECT original_name, storage_key, size, media_type, state, "
                           "expires_at, created_at, retained" +
                               where);
  // Ends the check here, since indexing an empty result below would be undefined behaviour.
  if (rows.size() != 1 || storedKeys.size() != 1) {
    ADD_FAILURE() << "no row for document " << out.id;
    return out;
  }
  out.key = storedKeys[0];
  EXPECT_TRUE(std::regex_match(out.key, std::regex("[0-9a-f]{32}"))) << out.key;
  // A JSON null in the answer is compared with the text NULL in the joined row.
  const std::string expires =
      doc.at("expires_at").is_null() ? "NULL" : std::string(doc.at("expires_at").as_string());
  // The answer and the row must agree on state, both instants and the retained flag, which the row
  // holds as 1 or 0. Name, size and media type are compared with what the caller expects.
  EXPECT_EQ(rows[0], name + "|" + out.key + "|" + std::to_string(content.size()) + "|" + mediaType +
                         "|" + std::string(doc.at("state").as_string()) + "|" + expires + "|" +
                         std::string(doc.at("created_at").as_string()) + "|" +
                         (doc.at("retained").as_bool() ? "1" : "0"));

  const std::string file = dataDir + "/uploads/" + out.key;
  // Compared as a boolean so that a mismatch does not print the whole content, which can be a
  // megabyte long.
  EXPECT_TRUE(readFile(file) == content) << name << ": stored bytes differ";
  EXPECT_EQ(permissions(file), 0600u) << name;
  return out;
}

class UploadTest : public SharedServiceTest {
 protected:
  static HttpResponse send(const std::string& body, const std::string& query = "",
                           const std::string& contentType = formContentType()) {
    return upload(port(), body, query, contentType);
  }
  static Storage stored() { return storage(service().dataDir()); }
  static std::string tmpDir() { return service().dataDir() + "/tmp"; }
  static StoredUpload expectStored(const HttpResponse& r, const std::string& content,
                                   const std::string& name, const std::string& mediaType) {
    // The leading :: is needed: inside the class the member of the same name hides the function
    // with five parameters.
    return ::expectStored(service().dataDir(), r, content, name, mediaType);
  }
};

TEST_F(UploadTest, StoresTheFileUnderItsLastPathElementWithItsMediaType) {
  // The s suffix builds the string from the full length of the literal, so the NUL inside it is
  // kept. After the signature the content is no image, yet the upload is stored as image/png.
  const std::string png = "\x89PNG\r\n\x1a\n"s + "not an image at all\0\xff\xfe"s;
  const std::string ole2 = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"s + noise(600);
  struct Case {
    std::string sentName;
    std::string content;
    std::string storedName;
    std::string mediaType;
  };
  // Both slashes and backslashes separate path elements, so C:\docs\plan.docx is stored as
  // plan.docx. Extensions match in either case, the stored name keeps its spelling, and blanks
  // around a name survive. Office files get the general octet-stream type, Markdown the plain text
  // one.
  const std::vector<Case> cases = {
      {"REPORT.PDF", kPdf, "REPORT.PDF", "application/pdf"},
      {"notes.md", "\xef\xbb\xbf# 标题\n正文\n", "notes.md", kText},
      {"signature only.png", png, "signature only.png", "image/png"},
      {"photo.JPEG", "\xff\xd8\xff\xe0"s + noise(100), "photo.JPEG", "image/jpeg"},
      {R"(C:\docs\plan.docx)", zipWith({"[Content_Types].xml", "word/document.xml"}), "plan.docx",
       kOctets},
      {"/home/u/budget.xlsx", zipWith({"xl/workbook.xml"}), "budget.xlsx", kOctets},
      {R"(..\..\legacy.doc)", ole2, "legacy.doc", kOctets},
      {" 需求 说明 .txt", "replacement \xef\xbf\xbd is text\n", " 需求 说明 .txt", kText},
  };
  for (const auto& c : cases) {
    auto r = send(fileForm(c.sentName, c.content));
    expectStored(r, c.content, c.storedName, c.mediaType);
    EXPECT_EQ(filesIn(tmpDir()), std::set<std::string>{}) << c.sentName;
  }
}

TEST_F(UploadTest, RetainDecidesStateAndExpiry) {
  struct Case {
    std::string query;
    bool retained;
  };
  // An absent or empty value counts as false. The uppercase TRUE is refused when it comes first,
  // as the refusal test shows, but is ignored as a second occurrence.
  const std::vector<Case> cases = {
      {"", false},
      {"?retain=", false},
      {"?retain=false", false},
      {"?retain=true", true},
      {"?retain=true&retain=TRUE", true},  // only the first occurrence counts
      {"?retain=false&retain=true", false},
  };
  for (const auto& c : cases) {
    const time_t before = ::time(nullptr);
    auto r = send(fileForm("a.pdf", kPdf), c.query);
    const auto doc = expectStored(r, kPdf, "a.pdf", "application/pdf").record;
    // The upload was not stored and expectStored has already reported it. Going on would throw at
    // the first missing member.
    if (doc.empty()) continue;
    EXPECT_EQ(doc.at("retained").as_bool(), c.retained) << c.query;
    EXPECT_EQ(doc.at("state").as_string(), c.retained ? "active" : "temporary") << c.query;
    const auto created = parseInstant(std::string(doc.at("created_at").as_string()));
    ASSERT_TRUE(created) << doc.at("created_at");
    // One second of slack on either side, since both instants are cut to whole seconds.
    EXPECT_GE(created->first, before - 1);
    EXPECT_LE(created->first, ::time(nullptr) + 1);
    if (c.retained) {
      EXPECT_TRUE(doc.at("expires_at").is_null()) << c.query;
      continue;
    }
    ASSERT_TRUE(doc.at("expires_at").is_string()) << c.query;
    const auto expires = parseInstant(std::string(doc.at("expires_at").as_string()));
    ASSERT_TRUE(expires) << doc.at("expires_at");
    // A temporary document expires 24 hours after its creation: 24 * 3600 = 86400 seconds.
    EXPECT_EQ(expires->first - created->first, 86400) << c.query;
    // Equal fractions show that the distance is exactly a day, not merely a day when rounded to
    // seconds.
    EXPECT_EQ(expires->second, created->second) << c.query;
  }
}

TEST_F(UploadTest, RefusalsStoreNothing) {
  const std::string end = formEnd();
  const std::string pdfPart = formPart("file", "a.pdf", kPdf);
  // The last ten bytes are dropped and no closing delimiter follows, so the body ends while the
  // file is still being read.
  const std::string cutOff = pdfPart.substr(0, pdfPart.size() - 10);
  std::string longName;
  // With ".txt" this makes 197 + 4 = 201 characters, one over the limit. In UTF-8 the name takes
  // 197 * 3 + 4 = 595 bytes.
  for (int i = 0; i < 197; ++i) longName += "文";
  struct Case {
    std::string label;
    std::string body;
    std::string want;
    std::string query = "";
    std::string contentType = formContentType();
  };
  // Each case is meant to break one rule, with the rest of the request valid, so that the expected
  // message points to that rule. Whatever follows the file part, a plain field or a second file,
  // gives the same one-file refusal. A pptx with fitting content is refused as unsupported, not as
  // a mismatch.
  const std::vector<Case> cases = {
      {"retain TRUE", fileForm("a.pdf", kPdf), kBadRetain, "?retain=TRUE"},
      {"retain 1", fileForm("a.pdf", kPdf), kBadRetain, "?retain=1"},
      {"not multipart", fileForm("a.pdf", kPdf), kNotMultipart, "", "application/pdf"},
      {"no boundary", fileForm("a.pdf", kPdf), kNotMultipart, "", "multipart/form-data"},
      {"no part", end, kNoPart},
      {"no delimiter at all", kPdf, kNoPart},
      {"a field after the file", pdfPart + formPart("note", std::nullopt, "hi") + end, kOneFile},
      {"a second file", pdfPart + formPart("file", "b.pdf", kPdf) + end, kOneFile},
      {"plain field named file", formPart("file", std::nullopt, kPdf) + end, kField},
      {"file in another field", formPart("upload", "a.pdf", kPdf) + end, kField},
      {"empty file name", formPart("file", "", kPdf) + end, kField},
      {"name of 201 characters", fileForm(longName + ".txt", "x"), kBadName},
      {"blank name", fileForm("   ", "x"), kBadName},
      {"blank last path element", fileForm(R"(C:\docs\ )", "x"), kBadName},
      {"empty file", fileForm("a.pdf", ""), kEmpty},
      {"cut off inside the file", cutOff, kIncomplete},
      {"docx that is a workbook", fileForm("budget.docx", zipWith({"xl/workbook.xml"})), kMismatch},
      {"docx that is no archive", fileForm("plan.docx", "PK but not really"), kMismatch},
      {"txt with NUL", fileForm("a.txt", "before\0after"s), kMismatch},
      {"UTF-16 txt", fileForm("a.txt", "\xff\xfeh\0i\0\n\0"s), kMismatch},
      {"png one byte short of its signature", fileForm("a.png", "\x89PNG\r\n\x1a"), kMismatch},
      {"pdf shorter than its signature", fileForm("a.pdf", "%PDF"), kMismatch},
      {"jpg holding a pdf", fileForm("a.jpg", kPdf), kMismatch},
      {"pptx", fileForm("slides.pptx", zipWith({"ppt/presentation.xml"})), kUnsupported},
      {"no extension", fileForm("README", "hello"), kUnsupported},
      {"exe", fileForm("setup.exe", "MZ" + noise(100)), kUnsupported},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so that a difference is blamed on the case that caused it.
    const Storage before = stored();
    EXPECT_EQ(outcome(send(c.body, c.query, c.contentType)), c.want) << c.label;
    EXPECT_EQ(stored(), before) << c.label;
    // Equality alone would also hold with an old file lying in tmp/ both times; this makes sure
    // that the directory was empty to begin with.
    EXPECT_TRUE(before.tmp.empty()) << c.label;
  }
  // Refusals are expected failures: no log line.
  EXPECT_EQ(service().log().find("/api/v1/documents"), std::string::npos) << service().log();
}

// The content is identical both times, so the storage key cannot be derived from the bytes alone:
// each upload gets its own row and its own file.
TEST_F(UploadTest, SameBytesTwiceGetTwoKeys) {
  const std::string content = noise(3000) + "\n";
  auto first = expectStored(send(fileForm("same.jpg", "\xff\xd8\xff" + content)),
                            "\xff\xd8\xff" + content, "same.jpg", "image/jpeg");
  auto second = expectStored(send(fileForm("same.jpg", "\xff\xd8\xff" + content)),
                             "\xff\xd8\xff" + content, "same.jpg", "image/jpeg");
  EXPECT_NE(first.id, second.id);
  EXPECT_NE(first.key, second.key);
}

TEST_F(UploadTest, TypeIsJudgedOnlyAfterTheWholeFileArrived) {
  const Storage before = stored();
  // The extension alone would justify a refusal from the part's header on. More than 6 MiB of
  // content leave plenty of time for an early answer to show up.
  const std::string body = fileForm("setup.exe", "MZ" + noise(6 << 20));
  const std::string end = formEnd();
  HttpConnection conn(port());
  ASSERT_TRUE(
      conn.sendRaw(uploadHead(port(), body.size()) + body.substr(0, body.size() - end.size())));
  // The whole file is there but the body is not complete: no answer yet.
  EXPECT_FALSE(conn.readHead(500));
  // Sending the closing delimiter completes the body, and the refusal that was held back now
  // arrives.
  ASSERT_TRUE(conn.sendRaw(end));
  auto r = conn.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(outcome(*r), kUnsupported);
  EXPECT_EQ(stored(), before);
  // The body was read to its end, so the connection carries the next request.
  auto health = conn.request("GET", "/api/v1/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(UploadTest, ExpectContinue) {
  const std::string body = fileForm("a.pdf", kPdf);
  {
    HttpConnection conn(port());
    // The head goes out alone. The body is sent only after the interim answer has been read, as a
    // client that uses Expect does.
    ASSERT_TRUE(conn.sendRaw(uploadHead(port(), body.size(), "", "Expect: 100-continue\r\n")));
    auto interim = conn.readHead();
    ASSERT_TRUE(interim);
    EXPECT_EQ(*interim, "HTTP/1.1 100 Continue");
    ASSERT_TRUE(conn.sendRaw(body));
    auto r = conn.readResponse();
    ASSERT_TRUE(r);
    expectStored(*r, kPdf, "a.pdf", "application/pdf");
  }
  // Refused on its query alone: answered at once, the body never invited.
  const Storage before = stored();
  HttpConnection conn(port());
  ASSERT_TRUE(
      conn.sendRaw(uploadHead(port(), body.size(), "?retain=yes", "Expect: 100-continue\r\n")));
  auto head = conn.readHead();
  ASSERT_TRUE(head);
  // The first status line is already the final 422, with no 100 Continue before it.
  EXPECT_TRUE(head->starts_with("HTTP/1.1 422 ")) << *head;
  // The announced body was never sent, so the connection cannot carry another request and is
  // closed.
  EXPECT_TRUE(conn.waitClosed(5000));
  EXPECT_EQ(stored(), before);
}

TEST_F(UploadTest, BrokenConnectionMidBodyLeavesNothing) {
  const Storage before = stored();
  const std::string body = fileForm("big.txt", std::string(2 << 20, 'a'));
  {
    HttpConnection conn(port());
    ASSERT_TRUE(conn.sendRaw(uploadHead(port(), body.size()) + body.substr(0, body.size() / 2)));
    // The file goes to disk as it arrives: a receiving file under tmp/ holds most of what was
    // sent while the rest is still missing.
    std::string receiving;
    // About 1 MiB has been sent by now. Waiting for 512 KiB on disk leaves room for bytes still in
    // buffers, yet proves that the file is written before the body is complete.
    ASSERT_TRUE(eventually([&] {
      for (const auto& name : filesIn(tmpDir())) {
        if (std::filesystem::file_size(tmpDir() + "/" + name) >= (512u << 10)) {
          receiving = name;
          return true;
        }
      }
      return false;
    })) << "no receiving file grew under tmp/";
    EXPECT_TRUE(receiving.starts_with("upload-")) << receiving;
    // The mode is checked while the file is still being received, so the content is private to the
    // owner before it is moved to its final place.
    EXPECT_EQ(permissions(tmpDir() + "/" + receiving), 0600u);
  }  // the client goes away mid-body
  // The service notices the closed connection in its own time, so the clean-up is polled for and
  // not checked once.
  EXPECT_TRUE(eventually([&] { return stored() == before; })) << stored();
}

TEST_F(UploadTest, BodiesEndWhereTheirFramingSaysWithTheNextRequestRightBehind) {
  const std::string content = "framed text\n" + std::string(300000, 'f');
  const std::string body = fileForm("framed.txt", content);
  // Chunks of uneven sizes, from one byte up.
  std::string chunked;
  // The sizes run 1, 8, 57, 400, 2801, 19608, 6215 and so on. The added 1 keeps a step from being
  // 0, which would write an empty chunk and end the body early. The offset advances by the old
  // step before the new one is computed.
  for (size_t at = 0, step = 1; at < body.size(); at += step, step = step * 7 % 65521 + 1) {
    const std::string piece = body.substr(at, step);
    char size[32];
    // The size is taken from the piece and not from the step, because substr shortens the last
    // piece to what is left of the body.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const std::string chunkedHead =
      "POST /api/v1/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
      "\r\nContent-Type: " + formContentType() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string next = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  HttpConnection conn(port());
  for (const std::string& request :
       {chunkedHead + chunked, uploadHead(port(), body.size()) + body}) {
    // The upload and the next request go out in one send. A service that read past the end of the
    // body would swallow the start of the second request, and the health answer below would not
    // come. Both framings run over the same connection.
    ASSERT_TRUE(conn.sendRaw(request + next));
    auto stored = conn.readResponse();
    ASSERT_TRUE(stored);
    expectStored(*stored, content, "framed.txt", kText);
    auto health = conn.readResponse();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, "{\"status\":\"ok\"}\n");
  }
}

TEST_F(UploadTest, OtherUploadsGoAheadWhileOneIsReceived) {
  const std::string content(1 << 20, 's');
  const std::string body = fileForm("slow.txt", content);
  HttpConnection slow(port());
  ASSERT_TRUE(slow.sendRaw(uploadHead(port(), body.size()) + body.substr(0, body.size() / 2)));
  // Makes sure that the slow upload is really under way before the quick one starts; otherwise the
  // two might simply run one after the other.
  ASSERT_TRUE(eventually([&] { return !filesIn(tmpDir()).empty(); }));
  expectStored(send(fileForm("quick.txt", "quick")), "quick", "quick.txt", kText);
  // Continues at the byte where the first half stopped, so the stored content must be whole
  // despite the upload in between.
  ASSERT_TRUE(slow.sendRaw(body.substr(body.size() / 2)));
  auto r = slow.readResponse();
  ASSERT_TRUE(r);
  expectStored(*r, content, "slow.txt", kText);
  EXPECT_EQ(filesIn(tmpDir()), std::set<std::string>{});
}

// Once the file has been moved under uploads/, a failing insert must take the file with it.
TEST(UploadFailureTest, RowThatCannotBeWrittenTakesItsFileAlong) {
  // Uses its own service, because the trigger below stays in the database and would break the
  // uploads of other tests.
  auto service = Service::start();
  ASSERT_TRUE(service);
  const std::string dataDir = service->dataDir();
  {
    TestDb db(dataDir + "/app.db");
    // The trigger is part of the database schema, so it also applies to inserts made through the
    // service's own connection. The abort fails the insert after the upload itself was accepted.
    ASSERT_TRUE(
        db.exec("CREATE TRIGGER refuse_documents BEFORE INSERT ON documents "
                "BEGIN SELECT RAISE(ABORT, 'documents refused'); END"))
        << db.error();
  }

  const Storage before = storage(dataDir);
  auto r = upload(service->port(), fileForm("a.pdf", kPdf));
  EXPECT_EQ(outcome(r), "500 internal 操作失败，请重试或查看服务日志");
  EXPECT_EQ(storage(dataDir), before);
  // Unlike a refusal, which leaves no log line, an internal failure is logged with the method and
  // path of the request.
  EXPECT_NE(service->log().find("POST /api/v1/documents: "), std::string::npos) << service->log();
}

TEST(UploadShutdownTest, StopCutsOffABodyThatNeverComes) {
  // The handler is blocked reading a body whose rest never arrives: once the grace period is
  // over, the stop cuts the connection, the handler gives up and the service exits, leaving
  // nothing behind.
  auto service = Service::start();
  ASSERT_TRUE(service);
  const std::string dataDir = service->dataDir();
  const Storage before = storage(dataDir);
  const std::string body = fileForm("stuck.txt", std::string(4 << 20, 'a'));
  HttpConnection conn(service->port());
  // The head announces over 4 MiB but only the first 1 MiB follows, and the connection stays open,
  // so the service has no end of input to react to.
  ASSERT_TRUE(conn.sendRaw(uploadHead(service->port(), body.size()) + body.substr(0, 1 << 20)));
  ASSERT_TRUE(eventually([&] { return !filesIn(dataDir + "/tmp").empty(); }))
      << "the upload never reached its body";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service->stop(SIGTERM, 25000), 0) << service->log();
  // The bound is tighter than the 25000 ms given to stop(), so an exit that comes only just before
  // that limit still fails the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(19));
  EXPECT_EQ(storage(dataDir), before);
  EXPECT_TRUE(conn.waitClosed(1000));
}

// A service whose file limit is 1 MiB, so its whole-body cap is 2 MiB.
class UploadLimitTest : public SharedServiceTest {
 protected:
  static constexpr size_t kLimit = 1 << 20;
  // One file of the full limit plus 1 MiB for the rest of the form.
  static constexpr size_t kBodyCap = kLimit + (1 << 20);
  // The argument must agree with kLimit, since the sizes in the tests below are worked out from
  // it.
  static void SetUpTestSuite() { startService({.args = {"-max-file-mib", "1"}}); }
  static Storage stored() { return storage(service_->dataDir()); }
};

TEST_F(UploadLimitTest, FileOfExactlyTheLimitIsStoredOneByteMoreIsNot) {
  // Both bodies are somewhat larger than the file because of the form around it, but stay well
  // below kBodyCap. The refusal of the larger one therefore comes from the size of the file, not
  // from the cap on the body.
  for (size_t size : {kLimit, kLimit + 1}) {
    const std::string content(size, 'a');
    const Storage before = stored();
    auto r = upload(service_->port(), fileForm("limit.txt", content));
    if (size == kLimit) {
      expectStored(service_->dataDir(), r, content, "limit.txt", kText);
    } else {
      EXPECT_EQ(outcome(r), kTooLarge);
      EXPECT_EQ(stored(), before);
    }
  }
}

TEST_F(UploadLimitTest, BodyBeyondItsCapIsRefusedAndTheConnectionClosed) {
  const std::string part = formPart("file", "small.txt", std::string(1000, 'a')) + formEnd();
  // Offset of the first content byte within the part. The preamble and its CRLF take kBodyCap -
  // partHeader - 500 bytes and the part's header another partHeader, so the content starts 500
  // bytes before the cap and the cap falls after the 500th of its 1000 bytes.
  const size_t partHeader = part.find("\r\n\r\n") + 4;
  // A preamble that puts the cap in the middle of a small, valid file.
  const std::string body = std::string(kBodyCap - partHeader - 500 - 2, 'x') + "\r\n" + part;
  const Storage before = stored();
  HttpConnection conn(service_->port());
  auto r = conn.request("POST", "/api/v1/documents", body, {{"Content-Type", formContentType()}});
  ASSERT_TRUE(r);
  // The file itself is far below its limit, so hitting the cap reads as an incomplete upload and
  // not as a file that is too large.
  EXPECT_EQ(outcome(*r), kIncomplete);
  // The bytes beyond the cap are not taken as part of the upload, so the connection is given up
  // instead of being used for another request.
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(conn.waitClosed(5000));
  EXPECT_EQ(stored(), before);
  // The same part without the preamble is stored.
  expectStored(service_->dataDir(), upload(service_->port(), part), std::string(1000, 'a'),
               "small.txt", kText);
}

}  // namespace
