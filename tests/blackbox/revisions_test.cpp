// The revision history through the real service: what each change records, the errors, restore
// round trips, durability across restarts and kill -9, and the cost of storage.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/multipart_body.h"
#include "support/own_service.h"
#include "support/requirement_body.h"

namespace {

namespace bj = boost::json;
using testing_support::OwnServiceTest;

// Edits requirements through the API of a service the fixture can stop and start, then checks the
// revisions this leaves behind. The usual path is read, updateBody, put: the body carries the
// version just read, and an accepted save raises it by one and records a revision under the new
// number. A restore works the same way: it copies an old revision into a new version and also
// needs the current version number. Some tests write or query the database directly, to imitate a
// program without revisions or to inspect what was stored.
class RevisionsTest : public OwnServiceTest {
 protected:
  static bj::value json(const testing_support::HttpResponse& r) { return bj::parse(r.body); }
  // Counts up before use, so the first text ends in 1. The counter belongs to the fixture object,
  // which gtest makes anew for each test, and is not atomic: call this from the test's own thread.
  std::string fresh(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_);
  }

  int64_t create(const std::string& html = "<p>起点</p>") {
    // The key and the name each take a number from fresh, and C++ leaves open which argument is
    // evaluated first. Don't rely on which of the two gets the lower one.
    auto r =
        call("POST", "/requirements",
             bj::serialize(testing_support::requirementBody(fresh("rev-"), fresh("需求 "), html)));
    EXPECT_EQ(r.status, 201) << r.body;
    // Returns 0 after a failure, so an error body is not searched for an id.
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  bj::object read(int64_t id) {
    auto r = call("GET", "/requirements/" + std::to_string(id));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }
  // The record as an update body: what a client sends back after editing it.
  static bj::object updateBody(bj::object record) {
    // The record lists platforms, models and documents as objects, while a save takes lists of
    // ids. The ids are collected before the loop below erases those objects. Unlike a body built
    // from defaults, the result keeps all existing links, so saving it unchanged changes no
    // content.
    bj::array platforms, models, documents;
    for (const auto& p : record["platforms"].as_array()) platforms.push_back(p.at("id"));
    for (const auto& m : record["models"].as_array()) models.push_back(m.at("id"));
    for (const auto& d : record["documents"].as_array()) documents.push_back(d.at("id"));
    // What the service derives or sets itself, and the three object lists replaced by ids.
    // Everything else stays, including the version that the save is checked against.
    for (const char* readOnly : {"id", "requirement_code", "domain_name", "type_name", "created_at",
                                 "updated_at", "platforms", "models", "documents"}) {
      record.erase(readOnly);
    }
    record["platform_ids"] = platforms;
    record["model_ids"] = models;
    record["document_ids"] = documents;
    return record;
  }
  // Notes a failure but also returns the status, so a caller can stop with ASSERT where going on
  // would be pointless.
  int put(int64_t id, const bj::object& body) {
    auto r = call("PUT", "/requirements/" + std::to_string(id), bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status;
  }
  // Saves the record with `name`.
  void rename(int64_t id, const std::string& name) {
    // Reading right before saving supplies the current version, which lets renames follow each
    // other without the caller counting.
    auto body = updateBody(read(id));
    body["name"] = name;
    put(id, body);
  }
  void setStatus(int64_t id, const std::string& status) {
    // Takes the version from a fresh read, as a save does; a status change raises it as well.
    bj::object body{{"status", status}, {"version", read(id).at("version")}};
    auto r = call("PATCH", "/requirements/" + std::to_string(id) + "/status", bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // Gives the items of one page. A test expecting many revisions passes "?page_size=100", the
  // largest size the service accepts.
  bj::array revisions(int64_t id, const std::string& query = "") {
    auto r = call("GET", "/requirements/" + std::to_string(id) + "/revisions" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json(r).at("items").as_array() : bj::array();
  }
  // `version` names the revision to bring back and `current` the version the caller believes the
  // record has. The response is returned unchecked, because refusals are tested too.
  testing_support::HttpResponse restore(int64_t id, int64_t version, int64_t current) {
    return call("POST",
                "/requirements/" + std::to_string(id) + "/revisions/" + std::to_string(version) +
                    "/restore",
                bj::serialize(bj::object{{"version", current}}));
  }
  // With retain the file outlives the loss of its last link; without it the file can be deleted
  // once nothing links it.
  int64_t upload(const std::string& name, bool retain) {
    auto r = call("POST", retain ? "/documents?retain=true" : "/documents",
                  testing_support::fileForm(name, "内容 " + name + "\n"),
                  {{"Content-Type", testing_support::formContentType()}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  // Creating a dictionary entry answers 200, not the 201 of requirements and documents.
  int64_t createDict(const std::string& resource) {
    auto r = call("POST", "/" + resource,
                  bj::serialize(bj::object{{"name", fresh(resource + " ")}, {"enabled", true}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json(r).at("id").as_int64() : 0;
  }

  // What a restore must bring back: everything but the version, the instants and the
  // documents' changing state.
  static bj::object content(const bj::object& record) {
    bj::object out;
    // These members are compared whole, so sections must come back in the same order and with the
    // same ids. The lists further down are reduced to ids.
    for (const char* key : {"name", "status", "type_id", "registered_on", "platform_scope",
                            "model_scope", "tags", "sections"}) {
      out[key] = record.at(key);
    }
    for (const char* list : {"platforms", "models", "documents"}) {
      bj::array ids;
      for (const auto& item : record.at(list).as_array()) ids.push_back(item.at("id"));
      out[list] = ids;
    }
    return out;
  }

  int counter_ = 0;
};

TEST_F(RevisionsTest, EachChangeRecordsItsKindNewestFirst) {
  const int64_t id = create();
  rename(id, "改名");
  setStatus(id, "inactive");
  // Creation, rename and status change have used versions 1 to 3, so 3 is current and the restore
  // of 1 becomes version 4.
  auto restored = restore(id, 1, 3);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.body, R"({"id":)" + std::to_string(id) +
                               R"(,"version":4,"restored_from":1,"left_out_documents":[]})"
                               "\n");

  struct Expected {
    int64_t version;
    std::string kind;
    bj::value restoredFrom;
  };
  // Newest first, as the service lists them. Only the restored entry names a source version.
  const std::vector<Expected> expected = {
      {4, "restored", 1}, {3, "status", nullptr}, {2, "saved", nullptr}, {1, "created", nullptr}};
  auto items = revisions(id);
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& item = items[i].as_object();
    EXPECT_EQ(item.at("version"), expected[i].version);
    EXPECT_EQ(item.at("kind"), bj::value(expected[i].kind));
    EXPECT_EQ(item.at("restored_from"), expected[i].restoredFrom);
    EXPECT_TRUE(item.at("unrecorded_before").is_null());
    EXPECT_EQ(item.at("actor"), "");
  }
  // The summaries, each against the revision before; the first has none.
  EXPECT_EQ(items[3].at("changes"), bj::array());
  // A changed name is reported by its field alone, while a changed status below also gives the old
  // and the new value.
  EXPECT_EQ(items[2].at("changes"), bj::parse(R"([{"action":"changed","field":"name"}])"));
  EXPECT_EQ(
      items[1].at("changes"),
      bj::parse(R"([{"action":"changed","field":"status","from":"active","to":"inactive"}])"));
  // Each revision is what the record read then; the restored one equals version 1's content.
  auto first = json(call("GET", "/requirements/" + std::to_string(id) + "/revisions/1"));
  EXPECT_EQ(first.at("version"), 1);
  // Version 4 brought the first name back, so revision 1 and the current record agree on it again.
  EXPECT_EQ(first.at("name"), read(id).at("name"));
  auto current = call("GET", "/requirements/" + std::to_string(id) + "/revisions/4");
  // Compared as raw text: the newest revision must answer exactly like the record itself.
  EXPECT_EQ(current.body, call("GET", "/requirements/" + std::to_string(id)).body);

  // Pages: newest first, the total over all pages.
  auto page =
      json(call("GET", "/requirements/" + std::to_string(id) + "/revisions?page=2&page_size=3"));
  // Four revisions in pages of three leave one for page 2, the oldest. The total still counts all
  // four.
  EXPECT_EQ(page.at("total"), 4);
  EXPECT_EQ(page.at("page_size"), 3);
  ASSERT_EQ(page.at("items").as_array().size(), 1u);
  EXPECT_EQ(page.at("items").as_array()[0].at("version"), 1);

  // Only `from` is given here.
  auto compare = json(call("GET", "/requirements/" + std::to_string(id) + "/compare?from=2"));
  EXPECT_EQ(compare.at("requirement_id"), id);
  EXPECT_EQ(compare.at("from").at("version"), 2);
  EXPECT_EQ(compare.at("to").at("version"), 4);  // the current version by default
  EXPECT_EQ(compare.at("to").at("kind"), "restored");
}

TEST_F(RevisionsTest, VersionsWrittenWithoutRevisionShowAsAGap) {
  const int64_t id = create();
  // Two writes of a program that keeps no revisions.
  for (int i = 0; i < 2; ++i) {
    // Raises the version to 2 and then 3 past the service, so neither number gets a revision at
    // the time of writing.
    ASSERT_TRUE(db().exec("UPDATE requirements SET name='旧程序 " + std::to_string(i) +
                          "',version=version+1 WHERE id=" + std::to_string(id)));
  }
  // The rename reads version 3 and saves version 4. Version 3 can still be recorded, being the
  // state found in the table; version 2 has been overwritten and is lost.
  rename(id, "新程序");  // records the state found first, then its own
  auto items = revisions(id);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].at("kind"), "saved");
  EXPECT_EQ(items[0].at("version"), 4);
  EXPECT_TRUE(items[0].at("unrecorded_before").is_null());
  EXPECT_EQ(items[1].at("kind"), "first_known");
  EXPECT_EQ(items[1].at("version"), 3);
  // The revision before this one is 1, so the missing range runs from 2 to 2.
  EXPECT_EQ(items[1].at("unrecorded_before"), bj::parse(R"({"from":2,"to":2})"));
  EXPECT_EQ(items[2].at("version"), 1);
  // The second direct write, with i = 1, left this name.
  EXPECT_EQ(json(call("GET", "/requirements/" + std::to_string(id) + "/revisions/3")).at("name"),
            "旧程序 1");
  EXPECT_EQ(call("GET", "/requirements/" + std::to_string(id) + "/revisions/2").status, 404);

  // A page that ends before the gap still reports it on its last item.
  auto page =
      json(call("GET", "/requirements/" + std::to_string(id) + "/revisions?page=1&page_size=2"));
  // The page holds versions 4 and 3. The gap below 3 can be told only by looking at revision 1,
  // which is on the next page.
  EXPECT_EQ(page.at("items").as_array()[1].at("unrecorded_before"),
            bj::parse(R"({"from":2,"to":2})"));
}

TEST_F(RevisionsTest, RefusesUnknownAndMalformedRequests) {
  const int64_t id = create();
  const std::string base = "/requirements/" + std::to_string(id);
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
  };
  // Well-formed requests for something that does not exist expect 404, malformed ones 422. Some
  // values sit just past a limit: page 0 and 1000001, page size 101, version 0. The restore of
  // revision 7 sends the correct current version 1, so a stale version can't be the reason for its
  // refusal.
  const Case cases[] = {
      {"GET", "/requirements/999999/revisions", "", 404},
      {"GET", base + "/revisions/2", "", 404},
      {"GET", "/requirements/999999/revisions/1", "", 404},
      {"GET", "/requirements/999999/compare?from=1", "", 404},
      {"GET", base + "/compare?from=1&to=5", "", 404},
      {"POST", base + "/revisions/7/restore", R"({"version":1})", 404},
      {"POST", "/requirements/999999/revisions/1/restore", R"({"version":1})", 404},
      {"GET", "/requirements/abc/revisions", "", 422},
      {"GET", base + "/revisions?page=0", "", 422},
      {"GET", base + "/revisions?page=1000001", "", 422},
      {"GET", base + "/revisions?page_size=101", "", 422},
      {"GET", base + "/revisions?page_size=x", "", 422},
      {"GET", base + "/revisions/0", "", 422},
      {"GET", base + "/revisions/-1", "", 422},
      {"GET", base + "/revisions/1.5", "", 422},
      {"GET", base + "/compare", "", 422},
      {"GET", base + "/compare?from=x", "", 422},
      {"GET", base + "/compare?from=1&to=0", "", 422},
      {"POST", base + "/revisions/1/restore", R"({"version":"1"})", 422},
      {"POST", base + "/revisions/1/restore", R"({"version":0})", 422},
      {"POST", base + "/revisions/1/restore", R"({"version":1,"extra":1})", 422},
      {"POST", base + "/revisions/1/restore", "not json", 422},
      {"POST", base + "/revisions/x/restore", R"({"version":1})", 422},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << r.body;
    auto envelope = json(r);
    // The code in the error body follows from the status; the table holds no other statuses than
    // these two.
    EXPECT_EQ(envelope.at("code"), c.status == 404 ? "not_found" : "validation") << c.path;
  }
  // Nothing of it changed the requirement.
  EXPECT_EQ(read(id).at("version"), 1);
  // The restores among the requests were refused before recording anything, so the creation is
  // still the single revision.
  EXPECT_EQ(revisions(id).size(), 1u);
}

TEST_F(RevisionsTest, RestoreLeavesOutGoneDocumentsAndRefusesStaleVersions) {
  const int64_t kept = upload("kept.txt", true);
  const int64_t gone = upload("gone.txt", false);
  const int64_t id = create();
  auto body = updateBody(read(id));
  body["document_ids"] = bj::array{kept, gone};
  put(id, body);  // v2 links both
  // Read again because the save before raised the version; the old body would be refused as stale.
  body = updateBody(read(id));
  body["document_ids"] = bj::array{};
  put(id, body);  // v3 links none; the temporary one may now be deleted
  auto deleted = call("DELETE", "/documents/" + std::to_string(gone));
  ASSERT_EQ(deleted.status, 200) << deleted.body;

  // Names the existing revision 2 but claims version 2 as current, while the record is at 3.
  auto stale = restore(id, 2, 2);
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(json(stale).at("message"), "需求已在其他页面更新，请保留当前输入并重新加载比对");

  auto restored = restore(id, 2, 3);
  ASSERT_EQ(restored.status, 200) << restored.body;
  // The deleted file does not make the restore fail. It is left out and reported by id and name,
  // so a client can tell the user what is missing.
  EXPECT_EQ(json(restored).at("left_out_documents"),
            bj::parse(R"([{"id":)" + std::to_string(gone) + R"(,"original_name":"gone.txt"}])"));
  auto now = read(id);
  ASSERT_EQ(now.at("documents").as_array().size(), 1u);
  EXPECT_EQ(now.at("documents").as_array()[0].at("id"), kept);
  // The refused restore used up no version number: 3 is followed directly by 4.
  EXPECT_EQ(now.at("version"), 4);
}

TEST_F(RevisionsTest, RestoreTakesTheSaveRules) {
  auto type = call("POST", "/requirement-types",
                   bj::serialize(bj::object{{"name", "临时类型"}, {"enabled", true}}));
  ASSERT_EQ(type.status, 200) << type.body;
  bj::object entry;
  const bj::value types = json(call("GET", "/requirement-types"));
  for (const auto& e : types.as_array()) {
    // An update of the type sends the whole entry, so it is picked from the list by id and changed
    // below, not built by hand.
    if (e.at("id") == json(type).at("id")) entry = e.as_object();
  }
  // Without this check a type missing from the list would only show up as an exception at the
  // first at("id").
  ASSERT_FALSE(entry.empty());
  const int64_t id = create();
  auto body = updateBody(read(id));
  body["type_id"] = entry.at("id");
  put(id, body);  // v2 of the new type
  body = updateBody(read(id));
  body["type_id"] = 1;
  put(id, body);  // v3 back to the seeded one
  // Disabled only after version 3 moved the requirement away from it, so the type is now referred
  // to by the old revision and not by the record.
  entry["enabled"] = false;
  auto disabled = call("PUT", "/requirement-types/" + std::to_string(entry.at("id").as_int64()),
                       bj::serialize(entry));
  ASSERT_EQ(disabled.status, 200) << disabled.body;

  // Restoring version 2 would add a reference to a disabled type, which a save may not do either.
  // The expected 422 shows that a restore can't get around that rule.
  auto refused = restore(id, 2, 3);
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(read(id).at("version"), 3);
  EXPECT_EQ(revisions(id).size(), 3u);
}

// Many seeded edits of every kind; restoring any revision then reading gives its content back.
TEST_F(RevisionsTest, RestoreThenReadGivesTheRevisionBack) {
  // A fixed seed, so a failing edit can be found again by its number in the trace.
  std::mt19937 rng(20261218);
  // Gives a value from 0 to n-1. n must not be 0, as the remainder would be undefined.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<int64_t> platforms = {createDict("platforms"), createDict("platforms")};
  const std::vector<int64_t> models = {createDict("models"), createDict("models")};
  std::vector<int64_t> documents;
  // Retained, so files that an edit unlinks stay available and the later restores bring all of
  // them back.
  for (int i = 0; i < 3; ++i) documents.push_back(upload("d" + std::to_string(i) + ".txt", true));
  const std::vector<std::string> tagPool = {"接口", "性能", "安全", "alpha", "beta"};

  const int64_t id = create();
  std::map<int64_t, std::string> answered;  // version -> the record as read then
  answered[1] = call("GET", "/requirements/" + std::to_string(id)).body;
  for (int edit = 0; edit < 60; ++edit) {
    SCOPED_TRACE(edit);
    // About one edit in six switches the status, and the others save a changed body.
    if (pick(6) == 0) {
      setStatus(id, read(id).at("status") == "active" ? "inactive" : "active");
    } else {
      auto body = updateBody(read(id));
      auto& sections = body["sections"].as_array();
      switch (pick(6)) {
        case 0:  // a special section added
          sections.push_back(bj::object{{"tag", fresh("专项 ")},
                                        {"content_html", "<p>" + fresh("新段落 ") + "</p>"}});
          break;
        case 1:  // a special section removed
          for (size_t i = 0; i < sections.size(); ++i) {
            const auto& s = sections[i].as_object();
            // The default section and one marked as summary are passed over. The default one
            // therefore stays, which also keeps pick(sections.size()) below from being called with
            // 0.
            if (!s.at("is_default").as_bool() && !s.contains("is_summary")) {
              // Erasing invalidates `s` and shifts the later elements, so the loop ends at once.
              // The break after the loop leaves the switch.
              sections.erase(sections.begin() + i);
              break;
            }
          }
          break;
        case 2:  // the special sections reordered
          std::shuffle(sections.begin(), sections.end(), rng);
          break;
        case 3:  // a section's text edited
          sections[pick(sections.size())].as_object()["content_html"] =
              "<p>" + fresh("改写 ") + " <b>粗体</b> word</p>";
          break;
        case 4: {  // tags, documents and scopes
          bj::array tags, docs, ps;
          for (const auto& t : tagPool) {
            if (pick(2)) tags.push_back(bj::value(t));
          }
          for (int64_t d : documents) {
            if (pick(2)) docs.push_back(d);
          }
          for (int64_t p : platforms) {
            if (pick(2)) ps.push_back(p);
          }
          body["tags"] = tags;
          body["document_ids"] = docs;
          // Scope and list have to agree: with no platform drawn the scope is "all", and
          // "selected" is sent only with at least one id. The models below follow the same rule,
          // with exactly one id when selected.
          body["platform_scope"] = ps.empty() ? "all" : "selected";
          body["platform_ids"] = ps;
          body["model_scope"] = pick(2) ? "all" : "selected";
          body["model_ids"] =
              body["model_scope"] == "all" ? bj::array{} : bj::array{models[pick(2)]};
          break;
        }
        default:
          body["name"] = fresh("名称 ");
          body["registered_on"] = pick(2) ? "2026-11-30" : "2026-12-01";
      }
      put(id, body);
    }
    auto now = call("GET", "/requirements/" + std::to_string(id));
    // Filed under the version the service reports, not under the number of the edit.
    answered[json(now).at("version").as_int64()] = now.body;
  }
  // Every revision is the record as it was read, byte for byte.
  for (const auto& [version, body] : answered) {
    EXPECT_EQ(
        call("GET", "/requirements/" + std::to_string(id) + "/revisions/" + std::to_string(version))
            .body,
        body)
        << version;
  }
  for (int round = 0; round < 12; ++round) {
    const int64_t current = read(id).at("version").as_int64();
    // Ranges from 1 to the current version, which may itself be chosen; at version 61 the draw of
    // 0 to 60 gives 1 to 61.
    const int64_t target = 1 + static_cast<int64_t>(pick(static_cast<size_t>(current)));
    auto r = restore(id, target, current);
    ASSERT_EQ(r.status, 200) << target << ": " << r.body;
    // Versions and timestamps differ after a restore, so content compares just what it has to
    // bring back.
    EXPECT_EQ(content(read(id)), content(bj::parse(answered[target]).as_object()))
        << "restored " << target;
    // Restored versions are kept as well and can be the target of a later round.
    answered[current + 1] = call("GET", "/requirements/" + std::to_string(id)).body;
  }
  // At most 1 creation, 60 edits and 12 restores, 73 revisions in all, so one page of 100 holds
  // them.
  EXPECT_EQ(revisions(id, "?page_size=100").size(), answered.size());
}

TEST_F(RevisionsTest, RevisionsSurviveRestartAndKill) {
  const int64_t id = create();
  rename(id, "重启前");
  restart();
  // The creation and the rename, both recorded before the restart.
  EXPECT_EQ(revisions(id).size(), 2u);

  // A stream of saves, killed part way: every acknowledged save kept its revision.
  std::atomic<int64_t> acknowledged{0};
  std::atomic<bool> done{false};
  // Taken once so that the writer keeps to the service about to be killed and does not follow the
  // fixture to the one started afterwards.
  const uint16_t oldPort = port();
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      auto record = testing_support::apiCall(oldPort, "GET", "/requirements/" + std::to_string(id));
      // A failed request is expected once the service is gone, so the writer just ends here
      // without reporting an error.
      if (record.status != 200) return;
      auto body = updateBody(bj::parse(record.body).as_object());
      body["name"] = "写入 " + std::to_string(i);
      auto r = testing_support::apiCall(oldPort, "PUT", "/requirements/" + std::to_string(id),
                                        bj::serialize(body));
      if (r.status != 200) return;
      // The body holds the version that was read, and the accepted save made it one higher. Set
      // only after the 200, so the number never runs ahead of what the service confirmed.
      acknowledged = body["version"].as_int64() + 1;
    }
  });
  while (acknowledged < 30) std::this_thread::yield();
  // Signal 9 can't be caught, so the service gets no chance to finish or flush anything. The wait
  // above ensures that at least the version in which 30 was reached had been confirmed by then.
  service_->stop(9);
  done = true;
  // The writer has to end before the new service is examined; after that `acknowledged` no longer
  // changes.
  writer.join();
  startService();

  auto items = revisions(id, "?page_size=100");
  std::set<int64_t> recorded;
  for (const auto& item : items) recorded.insert(item.at("version").as_int64());
  for (int64_t v = 1; v <= acknowledged; ++v) EXPECT_TRUE(recorded.count(v)) << v;
  const int64_t current = read(id).at("version").as_int64();
  // The record may be ahead of the confirmed number: a save can be stored although the kill cut
  // off its answer.
  EXPECT_GE(current, acknowledged.load());
  // The set is ordered, so its last element is the highest revision. It must equal the record's
  // version, or the kill would have split a save from its revision.
  EXPECT_EQ(*recorded.rbegin(), current);
  EXPECT_EQ(db().value("PRAGMA integrity_check"), "ok");
  // Counts revisions without a requirement and revisions newer than their requirement; neither may
  // be left after the kill.
  EXPECT_EQ(db().value("SELECT COUNT(*) FROM requirement_revisions v LEFT JOIN requirements r ON "
                       "r.id=v.requirement_id WHERE r.id IS NULL OR v.version>r.version"),
            "0");
}

// 200 saves of a requirement with 100 KiB of description, each changing one paragraph.
TEST_F(RevisionsTest, RevisionsOfSmallChangesStayCompact) {
  std::mt19937 rng(7);
  // Adds words until at least 1000 bytes are reached, so a hundred paragraphs make roughly 100 KB.
  // Random numbers keep the paragraphs different from each other.
  auto paragraph = [&] {
    std::string p = "<p>";
    while (p.size() < 1000) p += "词" + std::to_string(rng() % 100000) + " ";
    return p + "</p>";
  };
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 100; ++i) paragraphs.push_back(paragraph());
  auto joined = [&] {
    std::string html;
    for (const auto& p : paragraphs) html += p;
    return html;
  };
  const int64_t id = create(joined());
  // Counts the pages in use times their size. Free pages are subtracted, because space the
  // database holds but does not use is not a cost of the revisions.
  auto used = [&] {
    return std::stoll(
        db().value("SELECT (page_count-freelist_count)*page_size FROM "
                   "pragma_page_count,pragma_freelist_count,pragma_page_size"));
  };
  // Measured after the creation, so the first full copy of the text is not part of the growth.
  const int64_t before = used();
  for (int i = 0; i < 200; ++i) {
    paragraphs[rng() % paragraphs.size()] = paragraph();
    auto body = updateBody(read(id));
    // The whole description is sent again although one paragraph in a hundred differs; keeping the
    // stored revision small is up to the service.
    body["sections"].as_array()[0].as_object()["content_html"] = joined();
    // Stops at the first failed save, since the growth of an incomplete run would prove nothing.
    ASSERT_EQ(put(id, body), 200);
  }
  const int64_t grown = used() - before;
  // 4 MiB over 200 saves leaves about 21 KB for each. Full copies of 100 KB would need around 20
  // MB and fail clearly.
  EXPECT_LT(grown, 4 << 20) << "the database grew by " << grown << " bytes";
  // One creation and 200 saves, so the newest revision is 201 and the small size does not come
  // from skipped revisions.
  EXPECT_EQ(revisions(id).at(0).at("version"), 201);
}

}  // namespace
