// Finding a file already in the library over HTTP: only live files with the same name, size and
// stored content match, active ones first; bad parameters are refused.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.h"
#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/percent_encode.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// The complete outcome as describeOutcome renders it, so one string comparison covers status, code
// and message. Each refused query below expects this same text, whichever parameter is at fault.
const std::string kBadMatch = "422 validation 查重参数不正确：需要文件名、大小和 SHA-256 摘要";

// The service and its database are shared, so these helpers need no per-test state: upload creates
// rows over HTTP, exec alters them directly in the database, and matches asks the endpoint what it
// now finds.
class DocumentMatchesTest : public SharedServiceTest {
 protected:
  // A name no other test's files have.
  static std::string unique(const std::string& name) {
    // The number goes in front, so the name keeps its ending and a test can still vary the
    // extension: the first call turns "a.md" into "m0-a.md", the next into "m1-a.md".
    return "m" + std::to_string(counter_++) + "-" + name;
  }

  // Returns the new document's id, or 0 after recording a failure when the answer is not 201. With
  // retain the copy counts as active, without it as temporary.
  static int64_t upload(const std::string& name, const std::string& content, bool retain = false) {
    auto r = httpRequest(port(), "POST",
                         std::string("/api/v1/documents") + (retain ? "?retain=true" : ""),
                         fileForm(name, content), {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << name << ": " << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }

  // Only the name is percent-encoded, since the size and a hex digest consist of characters that a
  // query carries unchanged.
  static std::string target(const std::string& name, size_t size, const std::string& digest) {
    return "/api/v1/documents/matches?name=" + percentEncode(name) +
           "&size=" + std::to_string(size) + "&sha256=" + digest;
  }

  // The ids answered for a file of this name and content, in the answer's order.
  static std::vector<int64_t> matches(const std::string& name, const std::string& content) {
    // Size and digest both come from the same content, so a probe describes one real file. The
    // size counts bytes, not characters.
    auto r = httpRequest(port(), "GET",
                         target(name, content.size(), vantrel::crypto::sha256Hex(content)));
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> out;
    // An error answer has no item list to walk, so the failure is recorded above and an empty list
    // is returned.
    if (r.status != 200) return out;
    const bj::value answer = bj::parse(r.body);
    for (const auto& item : answer.at("items").as_array()) {
      out.push_back(item.at("id").as_int64());
    }
    return out;
  }

  static bool exec(const std::string& sql) { return db().exec(sql); }

  static inline std::atomic<int> counter_{0};
};

}  // namespace

TEST_F(DocumentMatchesTest, OnlyLiveFilesWithTheSameNameSizeAndContentMatch) {
  const std::string name = unique("规范.md");
  const std::string content = "# 规范\n\n第一版。\n";
  const std::string sameSize = "# 规范\n\n第二版。\n";
  // The two texts differ in one character, and both variants take three bytes in UTF-8. With name
  // and size equal, only the digest can tell them apart.
  ASSERT_EQ(content.size(), sameSize.size());

  // The retained copy is the older one, so that only its state puts it first.
  const int64_t retained = upload(name, content, true);
  const int64_t temporary = upload(name, content);
  const int64_t otherContent = upload(name, sameSize, true);
  const int64_t expired = upload(name, content);
  const int64_t deleting = upload(name, content);
  // A second call to unique gives a different prefix, so this file shares the content but not the
  // name.
  const int64_t otherName = upload(unique("规范.md"), content, true);
  // Cutting the last two characters and adding "MD" gives a name that differs from the first only
  // in case.
  const int64_t upperName = upload(name.substr(0, name.size() - 2) + "MD", content, true);
  // Expiry and deletion are set straight in the database, so the test needs neither to wait nor to
  // catch a deletion halfway.
  ASSERT_TRUE(exec("UPDATE documents SET expires_at='2001-01-01T00:00:00Z' WHERE id=" +
                   std::to_string(expired)));
  ASSERT_TRUE(exec("UPDATE documents SET state='deleting' WHERE id=" + std::to_string(deleting)));
  (void)otherName;
  (void)upperName;

  struct Case {
    std::string what;
    std::string name;
    std::string content;
    std::vector<int64_t> ids;
  };
  // Ids are compared as ordered lists, so a wrong order fails like a wrong match. The "Md" probe
  // fits neither the stored "md" nor "MD" name; a comparison that ignored case would find both.
  const std::vector<Case> cases = {
      // The active (retained) copy first, then the temporary one; expired and deleting never.
      {"same file", name, content, {retained, temporary}},
      {"same name and size, other content", name, sameSize, {otherContent}},
      {"same content, one byte more", name, content + "\n", {}},
      {"a name that differs in case", name.substr(0, name.size() - 2) + "Md", content, {}},
      {"a name never uploaded", unique("规范.md"), content, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(matches(c.name, c.content), c.ids);
  }
}

TEST_F(DocumentMatchesTest, AFileGoneFromDiskIsNoMatch) {
  const std::string name = unique("图纸.txt");
  // Both copies are retained and identical, so the missing file is the only difference between
  // them.
  const int64_t kept = upload(name, "v1\n", true);
  const int64_t lost = upload(name, "v1\n", true);
  const std::string key =
      db().value("SELECT storage_key FROM documents WHERE id=" + std::to_string(lost));
  // Only the stored file is removed and its row stays, so the endpoint has to look at the disk and
  // not just at the database.
  std::filesystem::remove(service().dataDir() + "/uploads/" + key);
  EXPECT_EQ(matches(name, "v1\n"), std::vector<int64_t>{kept});
}

TEST_F(DocumentMatchesTest, RefusesIncompleteOrMalformedParameters) {
  const std::string digest = vantrel::crypto::sha256Hex("x");
  const std::string base = "/api/v1/documents/matches";
  struct Case {
    std::string query;
    std::string outcome;
  };
  // The first query is complete and gets 200 even if nothing matches; the others each depart from
  // it in one parameter. Dropping a digit leaves 63, adding one gives 65, and the last case has
  // the right length but "g" is no hex digit. "1x" must not be read as 1.
  const std::vector<Case> cases = {
      {"?name=a.txt&size=1&sha256=" + digest, "200"},
      {"?size=1&sha256=" + digest, kBadMatch},
      {"?name=&size=1&sha256=" + digest, kBadMatch},
      {"?name=a.txt&sha256=" + digest, kBadMatch},
      {"?name=a.txt&size=-1&sha256=" + digest, kBadMatch},
      {"?name=a.txt&size=1x&sha256=" + digest, kBadMatch},
      {"?name=a.txt&size=1", kBadMatch},
      {"?name=a.txt&size=1&sha256=" + digest.substr(1), kBadMatch},
      {"?name=a.txt&size=1&sha256=" + digest + "0", kBadMatch},
      // Digests are written in lower case, as the service writes them.
      {"?name=a.txt&size=1&sha256=" + std::string(64, 'A'), kBadMatch},
      {"?name=a.txt&size=1&sha256=" + std::string(63, 'a') + "g", kBadMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(describeOutcome(httpRequest(port(), "GET", base + c.query)), c.outcome);
  }
  // HEAD answers like GET, without a body.
  auto head = httpRequest(port(), "HEAD", base + cases[0].query);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}
