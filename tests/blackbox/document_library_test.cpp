// The document library over HTTP: which files each view lists, the name filter, paging,
// rename and retention rules, deletion and the list of linking requirements.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/process.h"
#include "support/requirement_body.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// Drives the document library through its HTTP routes and checks both the answers and the rows
// behind them. A test names its files with a fresh token(), brings them into a state (temporary by
// upload, active by linking, pending by dropping the last link, expired or deleting by SQL), and
// then lists, renames, retains or deletes them. ids() reduces a list answer to its ids, outcome()
// an error answer to one line, and row() shows what the database holds afterwards. The tests share
// one database, so a list query without a token can also return files of other tests.
const std::string kBadRename = "422 validation 文件名不能包含路径，且必须保持扩展名不变";

// counter_ feeds both token() and the requirement keys, so a number is not handed out twice in a
// run. The x that ends a token matters because q matches parts of names: "lib1" would also find
// "lib10", while "lib1x" does not occur in "lib10x".
class DocumentLibraryTest : public SharedServiceTest {
 protected:
  // A token no other test's file names contain, so that `q` isolates this test's files.
  static std::string token() { return "lib" + std::to_string(counter_++) + "x"; }

  // Without `retain` the row starts as temporary, a state that the default view leaves out. A
  // failed upload is recorded and returns 0, and the test goes on.
  static int64_t upload(const std::string& name, bool retain = false,
                        const std::string& content = "hello\n") {
    auto r = httpRequest(port(), "POST",
                         std::string("/api/v1/documents") + (retain ? "?retain=true" : ""),
                         fileForm(name, content), {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << name << ": " << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }

  // Creates a requirement that links `docs`; returns its id.
  static int64_t createRequirement(const std::vector<int64_t>& docs) {
    bj::array ids;
    for (auto d : docs) ids.push_back(d);
    // A new key for each call, so that repeated calls make separate requirements.
    const std::string key = "doclib-" + std::to_string(counter_++);
    bj::object b = requirementBody(key, "需求 " + key, "<p>描述</p>");
    b["document_ids"] = ids;
    auto r = httpRequest(port(), "POST", "/api/v1/requirements", bj::serialize(b));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }

  // Replaces the documents of requirement `id`, keeping everything else.
  static void relink(int64_t id, const std::vector<int64_t>& docs) {
    // Read first, because the update has to send the current version along with the fields it
    // keeps. An empty `docs` drops the links altogether.
    auto current =
        bj::parse(httpRequest(port(), "GET", "/api/v1/requirements/" + std::to_string(id)).body);
    bj::array ids;
    for (auto d : docs) ids.push_back(d);
    // The body carries the full record: fields that are not to change are copied from the answer,
    // except status, which is sent as active whatever it was.
    bj::object b{
        {"version", current.at("version")},   {"domain_id", current.at("domain_id")},
        {"name", current.at("name")},         {"status", "active"},
        {"type_id", current.at("type_id")},   {"registered_on", current.at("registered_on")},
        {"sections", current.at("sections")}, {"document_ids", ids}};
    auto r =
        httpRequest(port(), "PUT", "/api/v1/requirements/" + std::to_string(id), bj::serialize(b));
    EXPECT_EQ(r.status, 200) << r.body;
  }

  static HttpResponse get(const std::string& target) { return httpRequest(port(), "GET", target); }

  // The ids a list answers, in its order.
  static std::vector<int64_t> ids(const std::string& target) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    std::vector<int64_t> out;
    // An error answer has no items to read. The empty result then also fails the caller's
    // comparison, unless the caller expects an empty list.
    if (r.status != 200) return out;
    // Kept in a variable because the loop refers into it; a temporary in the loop header could be
    // gone before the first item is read.
    const bj::value page = bj::parse(r.body);
    for (const auto& item : page.at("items").as_array()) {
      out.push_back(item.at("id").as_int64());
    }
    return out;
  }

  // Gives "state|expires_at|retained", for example "active|null|1". ifnull() is needed because
  // joining with NULL yields NULL in SQL, which would lose the other two fields as well. A row
  // that does not exist gives an empty string.
  static std::string row(int64_t id) {
    return db().value(
        "SELECT state||'|'||ifnull(expires_at,'null')||'|'||retained FROM documents "
        "WHERE id=" +
        std::to_string(id));
  }

  // Takes the body as raw text, so that cases can send nulls, wrong types and unknown fields.
  static HttpResponse patch(int64_t id, const std::string& body) {
    return httpRequest(port(), "PATCH", "/api/v1/documents/" + std::to_string(id), body);
  }
  static HttpResponse del(int64_t id) {
    return httpRequest(port(), "DELETE", "/api/v1/documents/" + std::to_string(id));
  }

  static std::string outcome(const HttpResponse& r) { return describeOutcome(r); }

  // Call it before a deletion: the key is looked up in the row, and a finished deletion removes
  // that.
  static std::string storedPath(int64_t id) {
    return service().dataDir() + "/uploads/" +
           db().value("SELECT storage_key FROM documents WHERE id=" + std::to_string(id));
  }

  static inline std::atomic<int> counter_{0};
};

}  // namespace

TEST_F(DocumentLibraryTest, ViewsListTheirKindsOfFiles) {
  const std::string t = token();
  // The lists expected below run newest first, so they follow these uploads in reverse; moving a
  // line here changes them.
  const int64_t temporary = upload(t + "-temporary.txt");
  const int64_t retained = upload(t + "-retained.txt", true);
  const int64_t linked = upload(t + "-linked.txt");
  const int64_t pending = upload(t + "-pending.txt");
  const int64_t expired = upload(t + "-expired.txt");
  const int64_t deleting = upload(t + "-deleting.txt");
  // A file that was never linked is temporary, not pending, so it has to be linked and then
  // unlinked to get there.
  const int64_t req = createRequirement({linked, pending});
  relink(req, {linked});  // `pending` loses its last link
  // The eight characters cover the state and its bar; the fields after them are not fixed here.
  ASSERT_EQ(row(pending).substr(0, 8), "pending|");
  // Expired one microsecond ago: instants compare as text, so the fraction counts.
  ASSERT_TRUE(db().exec("UPDATE documents SET expires_at='2001-01-01T00:00:00.000001Z' WHERE id=" +
                        std::to_string(expired)));
  // Set by hand, because a deletion that succeeds takes the row away at once.
  ASSERT_TRUE(
      db().exec("UPDATE documents SET state='deleting' WHERE id=" + std::to_string(deleting)));

  const std::string base = "/api/v1/documents?q=" + t;
  struct Case {
    std::string query;
    std::vector<int64_t> expected;  // newest first
  };
  // The default view lists the linked and the retained file; management adds the temporary and the
  // pending one. The expired and the deleting file appear in neither. `retained` narrows the
  // chosen view, so retained=false leaves just the linked file in the default one, and an empty
  // value counts as not given.
  const Case cases[] = {
      {"", {linked, retained}},
      {"&view=", {linked, retained}},
      {"&view=management", {pending, linked, retained, temporary}},
      {"&view=management&retained=true", {retained}},
      {"&view=management&retained=false", {pending, linked, temporary}},
      {"&retained=false", {linked}},
      {"&retained=", {linked, retained}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(base + c.query), c.expected) << c.query;
  }

  auto page = bj::parse(get(base + "&view=management").body).as_object();
  EXPECT_EQ(page.at("total"), 4);
  EXPECT_EQ(page.at("page"), 1);
  for (const auto& item : page.at("items").as_array()) {
    const int64_t id = item.at("id").as_int64();
    // The pending file is back at 0, since its link was dropped.
    EXPECT_EQ(item.at("reference_count"), id == linked ? 1 : 0) << id;
    if (id == retained) {
      EXPECT_TRUE(item.at("expires_at").is_null());
    }
  }

  struct Bad {
    std::string query;
    std::string outcome;
  };
  // Values are matched exactly, case included, and 1 is not taken for true.
  const Bad bad[] = {
      {"?view=Management", "422 validation view 参数不正确"},
      {"?view=all", "422 validation view 参数不正确"},
      {"?retained=TRUE", "422 validation retained 参数不正确"},
      {"?retained=1", "422 validation retained 参数不正确"},
      // The page is read before the view.
      {"?page=0&view=x", "422 validation 分页参数不正确"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(outcome(get("/api/v1/documents" + b.query)), b.outcome) << b.query;
  }
}

TEST_F(DocumentLibraryTest, NameFilterAndPaging) {
  const std::string t = token();
  // Gets PDF content to go with its extension; the default content is plain text.
  const int64_t report = upload(t + "report.pdf", true, "%PDF-1.4\n");
  const int64_t monthly = upload(t + "-月度报告.txt", true);
  const int64_t literal = upload(t + "_50%.txt", true);
  const int64_t lookalike = upload(t + "x50x.txt", true);

  struct Case {
    std::string q;
    std::vector<int64_t> expected;
  };
  // q ignores letter case and matches inside the name. %25 is an encoded percent sign, so that
  // query means "_50%". Read as SQL wildcards, "_" would match the x before 50 in the lookalike
  // and "%" the rest of its name, and both files would be listed.
  const Case cases[] = {
      {t + "REPORT", {report}},          {"%20" + t + "Report%20", {report}},  // trimmed
      {"%E6%8A%A5%E5%91%8A", {monthly}},  // 报告: only this file in the suite
      {t + "_50%25", {literal}},          // wildcards match only themselves
      {t + "x50x", {lookalike}},         {t, {lookalike, literal, monthly, report}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids("/api/v1/documents?q=" + c.q), c.expected) << c.q;
  }
  // A blank q lists the whole view.
  auto all = bj::parse(get("/api/v1/documents?q=%20%20").body);
  // Compared with a request that has no q, since the number itself depends on what other tests
  // have left behind.
  auto none = bj::parse(get("/api/v1/documents").body);
  EXPECT_EQ(all.at("total"), none.at("total"));

  // 21 files: a full page, then one, then an empty page past the end with the true total.
  const std::string p = token();
  std::vector<int64_t> made;
  for (int i = 0; i < 21; ++i) made.push_back(upload(p + "-" + std::to_string(i) + ".txt", true));
  auto first = ids("/api/v1/documents?q=" + p);
  // Fatal, because front() must not be called on an empty vector.
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first.front(), made.back());
  // Twenty of the 21 fill page one, which leaves the file made first for page two.
  EXPECT_EQ(ids("/api/v1/documents?q=" + p + "&page=2"), std::vector<int64_t>{made.front()});
  // 1000000 is the highest page number accepted; 1000001 is refused below.
  auto far = bj::parse(get("/api/v1/documents?q=" + p + "&page=1000000").body);
  EXPECT_EQ(far.at("items").as_array().size(), 0u);
  EXPECT_EQ(far.at("total"), 21);
  EXPECT_EQ(far.at("page"), 1000000);

  for (const std::string bad : {"0", "-1", "1000001", "abc", "1.5"}) {
    EXPECT_EQ(outcome(get("/api/v1/documents?page=" + bad)), "422 validation 分页参数不正确")
        << bad;
    // The list of linking requirements keeps the same page rule as the document list.
    EXPECT_EQ(
        outcome(get("/api/v1/documents/" + std::to_string(report) + "/requirements?page=" + bad)),
        "422 validation 分页参数不正确")
        << bad;
  }
}

TEST_F(DocumentLibraryTest, RenameKeepsTheExtensionAndRefusesPaths) {
  const std::string t = token();
  const int64_t id = upload(t + "plan.txt", true);
  struct Case {
    std::string name;  // a JSON string
    std::string outcome;
    std::string stored;  // the name afterwards
  };
  // The rows build on one another: after the second, refused names must leave plan-v3.txt in
  // place. Extensions are compared without regard to case, so .TXT may follow .txt. The 197
  // letters and the four characters of ".txt" make 201, one over the limit. The name with
  // backslashes passes through two levels of escaping and arrives as a\plan.txt.
  const Case cases[] = {
      {"\"" + t + "plan-v2.TXT\"", "200", t + "plan-v2.TXT"},
      {"\"  " + t + "plan-v3.txt \"", "200", t + "plan-v3.txt"},  // trimmed
      {"\"plan-v2.pdf\"", kBadRename, t + "plan-v3.txt"},
      {"\"a/plan.txt\"", kBadRename, t + "plan-v3.txt"},
      {"\"a\\\\plan.txt\"", kBadRename, t + "plan-v3.txt"},
      {"\"plan\"", kBadRename, t + "plan-v3.txt"},
      {"\"   \"", "422 validation 文件名不能为空，且不能超过 200 个字符", t + "plan-v3.txt"},
      {"\"" + std::string(197, 'a') + ".txt\"",
       "422 validation 文件名不能为空，且不能超过 200 个字符", t + "plan-v3.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(patch(id, "{\"original_name\":" + c.name + "}")), c.outcome) << c.name;
    // Read from the row itself, so a refusal that changed the name all the same would show.
    EXPECT_EQ(db().value("SELECT original_name FROM documents WHERE id=" + std::to_string(id)),
              c.stored)
        << c.name;
  }

  // A name without a dot may become any other name without a dot, and only that.
  ASSERT_TRUE(
      db().exec("UPDATE documents SET original_name='README' WHERE id=" + std::to_string(id)));
  // README had to be set in the database, because a rename may not drop the extension.
  EXPECT_EQ(outcome(patch(id, R"({"original_name":"LICENSE"})")), "200");
  EXPECT_EQ(outcome(patch(id, R"({"original_name":"LICENSE.txt"})")), kBadRename);
}

TEST_F(DocumentLibraryTest, PatchRefusals) {
  const int64_t id = upload(token() + ".txt");
  const int64_t expired = upload(token() + ".txt");
  ASSERT_TRUE(db().exec("UPDATE documents SET expires_at='2001-01-01T00:00:00Z' WHERE id=" +
                        std::to_string(expired)));
  const int64_t deleting = upload(token() + ".txt");
  ASSERT_TRUE(
      db().exec("UPDATE documents SET state='deleting' WHERE id=" + std::to_string(deleting)));
  const int64_t retained = upload(token() + ".txt", true);
  struct Case {
    int64_t id;
    std::string body;
    std::string outcome;
  };
  // A null counts as a field not given. Cancelling retention is refused whether or not the file is
  // retained. An unknown field spoils a body that is otherwise valid. For the deleting file x.txt
  // would be an allowed name, so its 409 comes from the state alone.
  const Case cases[] = {
      {id, "{}", "422 validation 请提供文件名或保留设置"},
      {id, R"({"original_name":null,"retained":null})", "422 validation 请提供文件名或保留设置"},
      {id, R"({"retained":false})", "422 validation 不支持取消长期保留"},
      {retained, R"({"retained":false})", "422 validation 不支持取消长期保留"},
      {id, R"({"retained":true,"color":1})", "422 validation 请求格式不正确或内容超过 8 MiB"},
      {id, R"({"retained":"yes"})", "422 validation 请求格式不正确或内容超过 8 MiB"},
      {expired, R"({"retained":true})", "409 conflict 文件已过期或正在删除"},
      {deleting, R"({"original_name":"x.txt"})", "409 conflict 文件已过期或正在删除"},
      // Liveness comes before the name rules.
      {expired, R"({"original_name":"x.pdf"})", "409 conflict 文件已过期或正在删除"},
      {999999999, R"({"retained":true})", "404 not_found 记录不存在"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(patch(c.id, c.body)), c.outcome) << c.id << " " << c.body;
  }
  // The refused retention must leave no trace: state, expiry and flag are as before.
  EXPECT_EQ(row(expired), "temporary|2001-01-01T00:00:00Z|0");
  // An empty object would be refused with another message, so this shows that the id is checked
  // before the body.
  EXPECT_EQ(outcome(httpRequest(port(), "PATCH", "/api/v1/documents/0", "{}")),
            "422 validation ID 不正确");
}

TEST_F(DocumentLibraryTest, RetainingAPendingFileOutlivesLaterSaves) {
  const int64_t doc = upload(token() + ".txt");
  const int64_t req = createRequirement({doc});
  relink(req, {});
  ASSERT_EQ(row(doc).substr(0, 8), "pending|");
  auto r = patch(doc, R"({"retained":true})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  // Retaining takes the file out of pending and clears its expiry.
  EXPECT_EQ(row(doc), "active|null|1");
  relink(req, {doc});
  relink(req, {});  // drops the last link again
  // The same step made the file pending earlier in this test; with the flag set, state and expiry
  // stay as they are.
  EXPECT_EQ(row(doc), "active|null|1");
}

TEST_F(DocumentLibraryTest, DeleteRefusesLinkedFilesAndRemovesOthers) {
  const std::string t = token();
  const int64_t linked = upload(t + "-linked.txt");
  createRequirement({linked});
  EXPECT_EQ(outcome(del(linked)), "409 conflict 文件仍被需求引用，请先解除关联");
  // Linking made the upload active and cleared its expiry, and the refused deletion changes
  // neither the row nor the file.
  EXPECT_EQ(row(linked), "active|null|0");
  EXPECT_TRUE(std::filesystem::exists(storedPath(linked)));

  const int64_t plain = upload(t + "-plain.txt");
  const std::string plainPath = storedPath(plain);
  auto r = del(plain);
  EXPECT_EQ(r.status, 200);
  // cleanup_pending is false when the file is really gone; the 202 answer sends true while it is
  // still to be removed.
  EXPECT_EQ(r.body, "{\"cleanup_pending\":false,\"message\":\"文件已删除\",\"ok\":true}\n");
  EXPECT_FALSE(std::filesystem::exists(plainPath));
  EXPECT_EQ(row(plain), "");

  // A stored file already gone by hand counts as removed; an expired file can be deleted too.
  const int64_t missing = upload(t + "-missing.txt");
  ASSERT_TRUE(db().exec("UPDATE documents SET expires_at='2001-01-01T00:00:00Z' WHERE id=" +
                        std::to_string(missing)));
  std::filesystem::remove(storedPath(missing));
  EXPECT_EQ(del(missing).status, 200);
  EXPECT_EQ(row(missing), "");

  EXPECT_EQ(outcome(del(999999999)), "404 not_found 记录不存在");
}

TEST_F(DocumentLibraryTest, DeleteThatCannotRemoveTheFileAnswers202AndHidesIt) {
  const std::string t = token();
  const int64_t id = upload(t + "-stuck.txt", true);
  const std::string path = storedPath(id);
  // A non-empty directory in the file's place cannot be unlinked.
  std::filesystem::remove(path);
  // The file had to be removed first, since no directory can be created under a path that is a
  // regular file.
  std::filesystem::create_directories(path + "/inside");
  auto r = del(id);
  EXPECT_EQ(r.status, 202);
  EXPECT_EQ(
      r.body,
      "{\"cleanup_pending\":true,\"message\":\"文件已移出列表，后台将重试清理\",\"ok\":true}\n");
  // The row stays as the record of a file still to be removed, but it is out of the lists and can
  // no longer be changed.
  EXPECT_EQ(row(id).substr(0, 9), "deleting|");
  EXPECT_EQ(ids("/api/v1/documents?view=management&q=" + t), std::vector<int64_t>{});
  EXPECT_EQ(outcome(patch(id, R"({"retained":true})")), "409 conflict 文件已过期或正在删除");

  // Deleting again retries the removal.
  std::filesystem::remove_all(path);
  // With the obstacle gone the missing file counts as removed, so this answer is 200 and the row
  // goes too.
  EXPECT_EQ(del(id).status, 200);
  EXPECT_EQ(row(id), "");
}

TEST_F(DocumentLibraryTest, LinkingRequirementsNewestFirst) {
  const int64_t doc = upload(token() + ".txt");
  // Made one after the other, so `second` is the newer and must be listed first.
  const int64_t first = createRequirement({doc});
  const int64_t second = createRequirement({doc});
  auto r = get("/api/v1/documents/" + std::to_string(doc) + "/requirements");
  ASSERT_EQ(r.status, 200) << r.body;
  auto page = bj::parse(r.body).as_object();
  EXPECT_EQ(page.at("total"), 2);
  EXPECT_EQ(page.at("page"), 1);
  // Refers into `page`, which therefore has to stay alive as long as the items are used.
  const auto& items = page.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("id"), second);
  EXPECT_EQ(items[1].at("id"), first);
  EXPECT_TRUE(std::string(items[0].at("requirement_code").as_string()).starts_with("SYSTEM-"));
  // This prefix is written by createRequirement(); what follows it contains a counter value and so
  // is not fixed.
  EXPECT_TRUE(std::string(items[0].at("name").as_string()).starts_with("需求 "));

  // Both links fit on page one, so page two is empty but still reports the full total.
  auto empty =
      bj::parse(get("/api/v1/documents/" + std::to_string(doc) + "/requirements?page=2").body);
  EXPECT_EQ(empty.at("items").as_array().size(), 0u);
  EXPECT_EQ(empty.at("total"), 2);

  // Not live: 404, even with links left.
  const int64_t expired = upload(token() + ".txt");
  ASSERT_TRUE(db().exec("UPDATE documents SET expires_at='2001-01-01T00:00:00Z' WHERE id=" +
                        std::to_string(expired)));
  // An expired document gets the same answer as an id without a row, although its row still
  // exists.
  EXPECT_EQ(outcome(get("/api/v1/documents/" + std::to_string(expired) + "/requirements")),
            "404 not_found 记录不存在");
  EXPECT_EQ(outcome(get("/api/v1/documents/999999999/requirements")), "404 not_found 记录不存在");
}
