// Saving, reading and switching requirements over HTTP, as the clients do.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/process.h"
#include "support/requirement_body.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// Drives the requirement endpoints of a running service over HTTP and checks the stored rows
// through db(). A test usually takes a valid body, changes one member and sends it, so that a
// refusal can be traced to that member. create posts and returns the new id; updateBody reads the
// record back and shapes it for a PUT, which has to carry the version last read. The tests meet
// the same tables, so submission keys come from one counter, and a test that alters a seeded row
// puts it back.
class RequirementsTest : public SharedServiceTest {
 protected:
  // A reused key would be answered as a replay, or as a conflict if the content differs. The
  // counter is shared by all prefixes, so "idem-4" and "refuse-4" do not both occur.
  static std::string fresh(std::string_view prefix) {
    return std::string(prefix) + std::to_string(counter_++);
  }

  // A valid creation body; tests change members before sending.
  static bj::object body(const std::string& key) {
    // The key is part of the name, which lets ParallelWritersSerialise count the rows of one
    // submission by name.
    return requirementBody(key, "需求 " + key, "<p>默认描述</p>");
  }
  // The response goes back unchecked, because the refusal tests want to see its status; create is
  // the variant that expects 201.
  static HttpResponse post(const bj::object& b) {
    return httpRequest(port(), "POST", "/api/v1/requirements", bj::serialize(b));
  }
  static HttpResponse put(int64_t id, const bj::object& b) {
    return httpRequest(port(), "PUT", "/api/v1/requirements/" + std::to_string(id),
                       bj::serialize(b));
  }
  static bj::value get(int64_t id) {
    auto r = httpRequest(port(), "GET", "/api/v1/requirements/" + std::to_string(id));
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed
    // check the body is still parsed, and text that is not JSON then throws.
    EXPECT_EQ(r.status, 200) << r.body;
    return bj::parse(r.body);
  }
  static int64_t create(bj::object b) {
    auto r = post(b);
    EXPECT_EQ(r.status, 201) << r.body;
    return bj::parse(r.body).at("id").as_int64();
  }
  // The stored record turned back into an update body.
  static bj::object updateBody(int64_t id) {
    // Version, domain, type, name and sections are taken from the stored record; the rest comes
    // from the default body. Links to platforms and documents are not copied, so a test that wants
    // to keep them sets the ID lists itself, and one that wants to drop them sends the result as
    // it is.
    auto r = get(id).as_object();
    bj::object b = body("unused");
    b.erase("submission_key");
    // The version is the one just read. Any save between this call and the PUT makes the body
    // stale and gets it refused with 409.
    b["version"] = r["version"];
    b["domain_id"] = r["domain_id"];
    b["type_id"] = r["type_id"];
    b["name"] = r["name"];
    b["sections"] = r["sections"];
    return b;
  }
  static std::string message(const HttpResponse& r) {
    // The text is copied into the returned string while the parsed value still exists; passing the
    // pointer itself on would leave it dangling.
    return bj::parse(r.body).at("message").as_string().c_str();
  }
  // Atomic because SavesAndUploadsDoNotInterleave calls fresh from several threads at once.
  static inline std::atomic<int> counter_{0};
};

}  // namespace

TEST_F(RequirementsTest, CreatesWithCodesPerDomain) {
  int64_t a = create(body(fresh("codes-")));
  auto first = get(a);
  std::string code = first.at("requirement_code").as_string().c_str();
  // Seven characters of prefix and four padded digits make the eleven checked below, as in
  // SYSTEM-0001.
  EXPECT_EQ(code.substr(0, 7), "SYSTEM-");
  EXPECT_EQ(code.size(), 11u);
  EXPECT_EQ(first.at("version"), 1);
  EXPECT_EQ(first.at("platforms").as_array().size(), 0u);  // arrays present even when empty
  EXPECT_TRUE(first.at("tags").is_array());
  EXPECT_TRUE(first.at("documents").is_array());

  // The 10,000th requirement of a domain gets five digits.
  ASSERT_TRUE(
      db().exec("INSERT INTO domain_counters VALUES (2, 9999) "
                "ON CONFLICT(domain_id) DO UPDATE SET last_number=9999"));
  // last_number holds the number given out last, so 9999 makes the next creation 10000. The upsert
  // works whether or not the domain already has a counter row.
  auto b = body(fresh("codes-"));
  b["domain_id"] = 2;
  int64_t big = create(b);
  EXPECT_EQ(get(big).at("requirement_code"), "TIMESYNC-10000");
  // The number is also stored by itself, without prefix or padding.
  EXPECT_EQ(db().value("SELECT domain_sequence FROM requirements WHERE id=" + std::to_string(big)),
            "10000");
}

TEST_F(RequirementsTest, CreationIsIdempotentBySubmissionKey) {
  auto b = body(fresh("idem-"));
  int64_t id = create(b);
  // The same key with the same content answers like the first creation, with 201 and the same id,
  // and adds no second requirement.
  auto replay = post(b);
  EXPECT_EQ(replay.status, 201);
  EXPECT_EQ(replay.body, "{\"id\":" + std::to_string(id) + "}\n");

  auto withEmptyTags = b;
  withEmptyTags["tags"] = bj::array{};
  EXPECT_EQ(post(withEmptyTags).status, 201);  // [] and absent hash alike

  struct Change {
    const char* member;
    bj::value value;
  };
  // Each entry alters a copy of the first body while the key stays the same, so the differing
  // content alone causes the 409.
  const Change changes[] = {
      {"version", 3},
      {"name", "other"},
      {"sections", bj::array{bj::object{{"is_default", true}, {"content_html", "<p>other</p>"}}}},
      {"platform_ids", bj::array{}},  // [] differs from absent for ID lists
  };
  for (const auto& c : changes) {
    auto changed = b;
    changed[c.member] = c.value;
    auto r = post(changed);
    EXPECT_EQ(r.status, 409) << c.member;
    EXPECT_EQ(message(r), "同一提交标识的内容已变化，请刷新后重试");
  }
  // Seven posts used this key: the creation, two accepted replays and four conflicts. They leave a
  // single submission row.
  EXPECT_EQ(db().value("SELECT count(*) FROM requirement_submissions WHERE requirement_id=" +
                       std::to_string(id)),
            "1");

  // A replay stops before the reference checks: disabling the type does not refuse it.
  auto typed = body(fresh("idem-"));
  typed["type_id"] = 3;
  int64_t typedID = create(typed);
  // Disabled directly in the table after the creation, so the second post of the same body meets a
  // type that a new requirement could not use.
  ASSERT_TRUE(db().exec("UPDATE requirement_types SET enabled=0 WHERE id=3"));
  auto again = post(typed);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, "{\"id\":" + std::to_string(typedID) + "}\n");
  // Other tests meet the same type row, so it is enabled again. The checks before this are
  // EXPECTs, and a failing one does not skip the line.
  ASSERT_TRUE(db().exec("UPDATE requirement_types SET enabled=1 WHERE id=3"));
}

TEST_F(RequirementsTest, SaveRefusals) {
  int64_t id = create(body(fresh("refuse-")));
  struct Case {
    const char* what;
    std::function<HttpResponse()> send;
    int status;
    const char* message;
  };
  // The record is at version 1, so 0 can't match. Each body in this group is wrong in one respect,
  // which ties the expected message to one check.
  auto stale = updateBody(id);
  stale["version"] = 0;
  auto domain = updateBody(id);
  domain["domain_id"] = 2;
  auto blankKey = body("");
  // One character over the limit of 100.
  auto longKey = body(std::string(101, 'k'));
  auto missingDoc = body(fresh("refuse-"));
  missingDoc["document_ids"] = bj::array{999999};
  // A requirement being created has no sections yet, so a section that names an id is refused
  // whatever the id.
  auto foreignSection = body(fresh("refuse-"));
  foreignSection["sections"] =
      bj::array{bj::object{{"id", 1}, {"is_default", true}, {"content_html", "<p>x</p>"}}};
  auto missingType = body(fresh("refuse-"));
  missingType["type_id"] = 999;
  // The lambdas run in the loop below, not here. They capture by reference, so the bodies above
  // must stay unchanged until then.
  const Case cases[] = {
      {"stale version", [&] { return put(id, stale); }, 409,
       "需求已在其他页面更新，请保留当前输入并重新加载比对"},
      {"domain changed", [&] { return put(id, domain); }, 422, "保存后的功能域不能修改"},
      {"missing requirement", [&] { return put(999999, updateBody(id)); }, 404, "记录不存在"},
      {"bad path id", [&] { return put(0, updateBody(id)); }, 422, "ID 不正确"},
      {"blank key", [&] { return post(blankKey); }, 422, "提交标识不能为空，且不能超过 100 个字符"},
      {"long key", [&] { return post(longKey); }, 422, "提交标识不能为空，且不能超过 100 个字符"},
      {"missing document", [&] { return post(missingDoc); }, 422,
       "关联文档不存在，请重新上传或选择"},
      {"section id on create", [&] { return post(foreignSection); }, 422, "描述子项 ID 不正确"},
      {"missing type", [&] { return post(missingType); }, 422, "所选基础数据不存在"},
  };
  // Counted after the creation at the top and before the first request of the table, so any row
  // added by a refused save would show.
  std::string before = db().value("SELECT count(*) FROM requirements");
  for (const auto& c : cases) {
    auto r = c.send();
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(message(r), c.message) << c.what;
  }
  EXPECT_EQ(db().value("SELECT count(*) FROM requirements"),
            before);  // nothing of a failed save stays
  // The refused updates of this record have not raised its version either.
  EXPECT_EQ(get(id).at("version"), 1);
}

TEST_F(RequirementsTest, UpdateRaisesVersionAndKeepsSectionIDs) {
  auto b = body(fresh("update-"));
  b["sections"] = bj::array{bj::object{{"is_default", true}, {"content_html", "<p>a</p>"}},
                            bj::object{{"tag", "背景"}, {"content_html", "<p>b</p>"}}};
  int64_t id = create(b);
  auto update = updateBody(id);
  auto sections = update["sections"].as_array();
  int64_t first = sections[0].at("id").as_int64(), second = sections[1].at("id").as_int64();
  // A section without an id is a new one; the two before it carry their ids and must keep them.
  sections.push_back(bj::object{{"tag", "新增"}, {"content_html", "<p>c</p>"}});
  update["sections"] = sections;
  EXPECT_EQ(put(id, update).status, 200);
  auto stored = get(id);
  EXPECT_EQ(stored.at("version"), 2);
  auto ids = stored.at("sections").as_array();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0].at("id"), first);
  EXPECT_EQ(ids[1].at("id"), second);
  EXPECT_GT(ids[2].at("id").as_int64(), second);

  // Another requirement's section id, or one id twice, is refused.
  int64_t other = create(body(fresh("update-")));
  // The body is valid for the other requirement except for its first section id, which belongs to
  // the first requirement.
  auto foreign = updateBody(other);
  foreign["sections"].as_array()[0].as_object()["id"] = first;
  EXPECT_EQ(message(put(other, foreign)), "描述子项 ID 不正确");
  auto twice = updateBody(id);
  // Sections 0 and 1 now both name the first id. It does belong to this requirement, so the
  // repetition alone is refused.
  twice["sections"].as_array()[1].as_object()["id"] = first;
  EXPECT_EQ(message(put(id, twice)), "描述子项 ID 不正确");
}

TEST_F(RequirementsTest, DisabledReferencesStayButCannotBeAdded) {
  ASSERT_TRUE(
      db().exec("INSERT INTO platforms(code,name,normalized_name,sort_order,enabled) VALUES "
                "('P-DIS-A','停用甲','停用甲',5,1),('P-DIS-B','停用乙','停用乙',6,0)"));
  std::string a = db().value("SELECT id FROM platforms WHERE code='P-DIS-A'");
  std::string bID = db().value("SELECT id FROM platforms WHERE code='P-DIS-B'");
  // Platform A is still enabled here, which is what allows the link to be made; it is disabled
  // only afterwards.
  auto b = body(fresh("disabled-"));
  b["platform_scope"] = "selected";
  b["platform_ids"] = bj::array{std::stoll(a)};
  int64_t id = create(b);
  ASSERT_TRUE(db().exec("UPDATE platforms SET enabled=0, name='改名甲' WHERE code='P-DIS-A'"));
  // updateBody does not carry platforms over, so the scope and the ID list are set again to keep
  // the link.
  auto keep = updateBody(id);
  keep["platform_scope"] = "selected";
  keep["platform_ids"] = bj::array{std::stoll(a)};
  EXPECT_EQ(put(id, keep).status, 200);
  auto stored = get(id);
  EXPECT_EQ(stored.at("platforms").as_array()[0].at("name"), "改名甲");  // current names are shown
  EXPECT_EQ(stored.at("platforms").as_array()[0].at("enabled"), false);
  auto add = updateBody(id);
  add["platform_scope"] = "selected";
  // A is disabled too but already linked, and the save above accepted it. Adding B, disabled and
  // not yet linked, is what brings the 422.
  add["platform_ids"] = bj::array{std::stoll(a), std::stoll(bID)};
  auto r = put(id, add);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(message(r), "不能新增对已停用基础数据的引用");
}

TEST_F(RequirementsTest, DocumentStatesFollowLinks) {
  std::string soon = "2999-01-01T00:00:00Z", past = "2000-01-01T00:00:00Z";
  // Writes the row directly, so a test can begin from any state and expiry without waiting for
  // time to pass. An empty expires becomes NULL, and the storage key, unique through fresh, finds
  // the new id again.
  auto insertDoc = [&](const std::string& state, const std::string& expires, int retained) {
    std::string key = fresh("doc-key-");
    EXPECT_TRUE(
        db().exec("INSERT INTO "
                  "documents(original_name,storage_key,size,media_type,state,expires_at,created_at,"
                  "retained) VALUES ('a.txt','" +
                  key + "',1,'text/plain; charset=utf-8','" + state + "'," +
                  (expires.empty() ? "NULL" : "'" + expires + "'") + ",'2026-01-01T00:00:00Z'," +
                  std::to_string(retained) + ")"))
        << db().error();
    return std::stoll(db().value("SELECT id FROM documents WHERE storage_key='" + key + "'"));
  };
  int64_t temp = insertDoc("temporary", soon, 0);
  int64_t kept = insertDoc("active", "", 1);
  auto b = body(fresh("docs-"));
  b["document_ids"] = bj::array{temp, kept};
  int64_t id = create(b);
  // Joins state and expiry into one text with "-" for NULL, so "active|-" means active and without
  // an expiry.
  auto stateOf = [&](int64_t doc) {
    return db().value("SELECT state || '|' || COALESCE(expires_at,'-') FROM documents WHERE id=" +
                      std::to_string(doc));
  };
  // Linking moved the file from temporary to active and cleared its expiry in 2999.
  EXPECT_EQ(stateOf(temp), "active|-");

  // A second requirement links the same file: both show two references.
  auto b2 = body(fresh("docs-"));
  b2["document_ids"] = bj::array{temp};
  int64_t id2 = create(b2);
  // Index 0 is the shared file, which the request listed first.
  EXPECT_EQ(get(id).at("documents").as_array()[0].at("reference_count"), 2);
  EXPECT_EQ(get(id2).at("documents").as_array()[0].at("reference_count"), 2);

  // Dropping the last links: the plain file becomes pending for a day, the retained one stays.
  auto unlink = updateBody(id);
  EXPECT_EQ(put(id, unlink).status, 200);
  auto unlink2 = updateBody(id2);
  EXPECT_EQ(put(id2, unlink2).status, 200);
  std::string pending = stateOf(temp);
  EXPECT_EQ(pending.substr(0, 8), "pending|");
  // Skips the eight characters of "pending|" and compares as text, which for ISO instants is order
  // in time. A NULL expiry would read "-", which sorts before "2026-" and fails the check.
  EXPECT_GT(pending.substr(8), "2026-");
  EXPECT_EQ(stateOf(kept), "active|-");

  // Linking the pending file again makes it active; expired or deleting files are refused.
  auto relink = updateBody(id);
  relink["document_ids"] = bj::array{temp};
  EXPECT_EQ(put(id, relink).status, 200);
  EXPECT_EQ(stateOf(temp), "active|-");
  // The deleting file has no expiry at all, so its state alone gets it refused, with the same
  // message as the expired ones.
  for (auto [state, expires] : std::vector<std::pair<std::string, std::string>>{
           {"temporary", past}, {"pending", past}, {"deleting", ""}}) {
    int64_t doc = insertDoc(state, expires, 0);
    auto link = body(fresh("docs-"));
    link["document_ids"] = bj::array{doc};
    auto r = post(link);
    EXPECT_EQ(r.status, 422) << state;
    EXPECT_EQ(message(r), "文档已过期，请重新上传") << state;
  }
}

TEST_F(RequirementsTest, ReadByCodeAndStatusChange) {
  int64_t id = create(body(fresh("read-")));
  std::string code = get(id).at("requirement_code").as_string().c_str();
  std::string lower = code;
  // The lookup has to ignore case and still answer with the same bytes as the read by id.
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));
  auto byCode = httpRequest(port(), "GET", "/api/v1/requirements/by-code/" + lower);
  EXPECT_EQ(byCode.status, 200);
  EXPECT_EQ(byCode.body,
            httpRequest(port(), "GET", "/api/v1/requirements/" + std::to_string(id)).body);
  // In turn: too few digits, no hyphen, a leading digit, an underscore, and a prefix of 25
  // letters.
  for (const char* bad : {"SYSTEM-001", "SYSTEM0001", "1SYSTEM-0001", "SYS_TEM-0001",
                          "ABCDEFGHIJKLMNOPQRSTUVWXY-0001"}) {
    auto r = httpRequest(port(), "GET", std::string("/api/v1/requirements/by-code/") + bad);
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_EQ(message(r), "需求编号格式不正确");
  }
  // This code is well formed but unassigned, so the answer is 404 and not the 422 of the malformed
  // ones.
  EXPECT_EQ(httpRequest(port(), "GET", "/api/v1/requirements/by-code/NOPE-99999").status, 404);
  EXPECT_EQ(httpRequest(port(), "GET", "/api/v1/requirements/999999").status, 404);

  std::string path = "/api/v1/requirements/" + std::to_string(id) + "/status";
  auto ok = httpRequest(port(), "PATCH", path, R"({"status":"inactive","version":1})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true}\n");
  auto stored = get(id);
  EXPECT_EQ(stored.at("status"), "inactive");
  EXPECT_EQ(stored.at("version"), 2);
  // The change above raised the version to 2, so sending 1 again is stale.
  auto again = httpRequest(port(), "PATCH", path, R"({"status":"inactive","version":1})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(message(again), "需求不存在或已被更新，请刷新后重试");
  EXPECT_EQ(message(httpRequest(port(), "PATCH", path, R"({"status":"gone","version":2})")),
            "状态不正确");
  // The status and the version would be accepted; the unknown member x is what makes this a 422.
  EXPECT_EQ(httpRequest(port(), "PATCH", path, R"({"status":"active","version":2,"x":1})").status,
            422);
  // A status change on a missing requirement answers 409, not 404: the message expected above
  // covers both a missing and an updated record.
  EXPECT_EQ(httpRequest(port(), "PATCH", "/api/v1/requirements/999999/status",
                        R"({"status":"active","version":1})")
                .status,
            409);
  EXPECT_EQ(httpRequest(port(), "PATCH", path, R"({"status":"active","version":2})").status,
            200);  // same status counts
}

TEST_F(RequirementsTest, ParallelWritersSerialise) {
  int64_t id = create(body(fresh("parallel-")));
  auto update = updateBody(id);
  // Sized before the threads start, so each one writes its own element without a lock and no
  // element moves.
  std::vector<int> statuses(20);
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] { statuses[i] = put(id, update).status; });
  }
  for (auto& t : threads) t.join();
  // All twenty send version 1. The first to be applied raises the record to 2, and the other
  // nineteen are then stale.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), 19);
  EXPECT_EQ(get(id).at("version"), 2);

  // The second half sends one new submission twenty times at once. One request creates the
  // requirement, and the others must answer as replays of it.
  auto same = body(fresh("parallel-"));
  std::vector<std::string> answers(20);
  threads.clear();
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&, i] {
      auto r = post(same);
      // Status and body in one string, so a single comparison with the first answer covers both.
      answers[i] = std::to_string(r.status) + " " + r.body;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
  EXPECT_EQ(answers[0].substr(0, 4), "201 ");
  EXPECT_EQ(db().value("SELECT count(*) FROM requirements WHERE name='需求 " +
                       std::string(same["submission_key"].as_string().c_str()) + "'"),
            "1");
}

TEST_F(RequirementsTest, SavesAndUploadsDoNotInterleave) {
  auto upload = [&](int n) {
    auto r = httpRequest(port(), "POST", "/api/v1/documents",
                         fileForm("note" + std::to_string(n) + ".txt", "text " + std::to_string(n)),
                         {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << r.body;
    return bj::parse(r.body).at("id").as_int64();
  };
  // Saves link files uploaded just before them while other uploads run alongside.
  std::vector<std::thread> threads;
  std::vector<int64_t> linked(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      int64_t doc = upload(t);
      auto b = body(fresh("interleave-"));
      b["document_ids"] = bj::array{doc};
      // The file is noted as linked only when the creation gave an id; the upload after it keeps
      // other writes running beside the remaining saves.
      linked[t] = create(b) > 0 ? doc : 0;
      upload(100 + t);
    });
  }
  for (auto& t : threads) t.join();
  // Read after all threads have ended. A link lost among the parallel uploads would show as a file
  // still temporary or with an expiry.
  for (int64_t doc : linked) {
    EXPECT_EQ(
        db().value("SELECT state || '|' || COALESCE(expires_at,'-') FROM documents WHERE id=" +
                   std::to_string(doc)),
        "active|-");
  }
}

TEST_F(RequirementsTest, LargeRecordArrivesWholeAndTheConnectionGoesOn) {
  // About 570 KB of description: far more than one write of the server's response buffer.
  std::string text;
  // Six characters of three bytes and a space make 19 bytes, and 30000 repeats give 570000.
  for (int i = 0; i < 30000; ++i) text += "大段描述文字 ";
  const std::string html = "<p>" + text + "</p>";
  bj::object b = body(fresh("large-"));
  b["sections"] = bj::array{bj::object{{"is_default", true}, {"content_html", html}}};
  const std::string path = "/api/v1/requirements/" + std::to_string(create(b));

  // One connection carries all the requests below, so a response cut short or followed by stray
  // bytes would spoil the next one.
  HttpConnection conn(port());
  std::string length;
  for (int i = 0; i < 2; ++i) {
    auto r = conn.request("GET", path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    length = std::string(r->header("Content-Length"));
    EXPECT_EQ(length, std::to_string(r->body.size()));
    EXPECT_EQ(bj::parse(r->body).at("sections").at(0).at("content_html").as_string(), html);
  }
  // HEAD must announce the length of the full record yet send no body.
  auto head = conn.request("HEAD", path);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Content-Length"), length);
  EXPECT_EQ(head->body, "");
  // The short answer proves that nothing of the earlier responses is still waiting on the
  // connection.
  auto next = conn.request("GET", "/api/v1/health");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "{\"status\":\"ok\"}\n");
}
