// The comparison of an unsaved draft with the current version, through the real service. The
// oracle: saving the draft must record exactly the change the draft comparison showed.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/multipart_body.h"
#include "support/requirement_body.h"
#include "support/shared_service.h"

namespace {

namespace bj = boost::json;
using testing_support::SharedServiceTest;

// A test usually runs create, read, updateBody, an edit, then compareDraft. The platforms and
// documents those requirements refer to are made anew in SetUp for each test.
class DraftCompareTest : public SharedServiceTest {
 protected:
  // Parsing throws on a body that is not JSON, which fails the running test.
  static bj::value json(const testing_support::HttpResponse& r) { return bj::parse(r.body); }
  std::string fresh(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_);
  }
  static std::string path(int64_t id, std::string_view rest = "") {
    return "/requirements/" + std::to_string(id) + std::string(rest);
  }

  // A requirement with a summary, the default section, two special sections, two tags, two
  // selected platforms and a document.
  int64_t create() {
    // The two fresh calls may run in either order, so the numbers in the code and the name can
    // differ from run to run. Nothing depends on which is which.
    auto body = testing_support::requirementBody(fresh("draft-"), fresh("草稿需求 "),
                                                 "<p>主从时钟误差不超过 2 ms</p>");
    // The tests address sections by position: 0 is the summary, 1 the default section, 2 "Perf"
    // and 3 "接口". Changing this order changes what their edits touch.
    body["sections"] = bj::array{
        bj::object{{"is_summary", true}, {"is_default", false}, {"content_html", "<p>摘要</p>"}},
        bj::object{{"is_default", true}, {"content_html", "<p>主从时钟误差不超过 2 ms</p>"}},
        bj::object{{"is_default", false}, {"tag", "Perf"}, {"content_html", "<p>性能要求</p>"}},
        bj::object{{"is_default", false}, {"tag", "接口"}, {"content_html", "<p>接口说明</p>"}},
    };
    body["tags"] = bj::array{"Alpha", "时钟"};
    body["platform_scope"] = "selected";
    body["platform_ids"] = bj::array{platforms_[0], platforms_[1]};
    body["document_ids"] = bj::array{document_};
    auto r = call("POST", "/requirements", bj::serialize(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  bj::object read(int64_t id) {
    auto r = call("GET", path(id));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }
  // The record as an update body: what the editor sends back.
  static bj::object updateBody(bj::object record) {
    // Each list of objects becomes a list of bare ids in the same order. This has to run before
    // the loop below erases the object lists. The record is taken by value, so the caller's copy
    // stays whole.
    for (const auto& [list, ids] :
         {std::pair{"platforms", "platform_ids"}, std::pair{"models", "model_ids"},
          std::pair{"documents", "document_ids"}}) {
      bj::array out;
      for (const auto& item : record[list].as_array()) out.push_back(item.at("id"));
      record[ids] = out;
    }
    // An update body with a member the service does not know is refused, so whatever only a read
    // returns has to go. The version stays, because both saving and comparing require it.
    for (const char* readOnly : {"id", "requirement_code", "domain_name", "type_name", "created_at",
                                 "updated_at", "platforms", "models", "documents"}) {
      record.erase(readOnly);
    }
    return record;
  }
  testing_support::HttpResponse compareDraft(int64_t id, const bj::object& draft) {
    return call("POST", path(id, "/compare-draft"), bj::serialize(draft));
  }
  // Creating a dictionary entry answers 200, unlike requirements and documents, which answer 201.
  // On failure the id is 0 and the test is marked failed.
  int64_t createDict(const std::string& resource, int64_t sortOrder) {
    auto r = call("POST", "/" + resource,
                  bj::serialize(bj::object{
                      {"name", fresh("草稿平台 ")}, {"enabled", true}, {"sort_order", sortOrder}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json(r).at("id").as_int64() : 0;
  }
  // The name is part of the content, so files with different names also have different content.
  int64_t upload(const std::string& name) {
    auto r = call("POST", "/documents?retain=true",
                  testing_support::fileForm(name, "内容 " + name + "\n"),
                  {{"Content-Type", testing_support::formContentType()}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }

  // The base class goes first, since the calls after it need the running service.
  void SetUp() override {
    SharedServiceTest::SetUp();
    // Sort orders against creation order, so the record's order is not the order of the ids.
    platforms_ = {createDict("platforms", 20), createDict("platforms", 10)};
    document_ = upload(fresh("说明-") + ".txt");
    secondDocument_ = upload(fresh("附录-") + ".txt");
  }

  static inline int counter_ = 0;  // the service is shared: names stay unique across tests
  std::vector<int64_t> platforms_;
  int64_t document_ = 0;
  int64_t secondDocument_ = 0;
};

// Returns a reference into the body, so edits made through it change the draft itself. It throws
// if the member is missing or is not an array.
bj::array& sections(bj::object& body) {
  return body["sections"].as_array();
}

// Each draft against the current version, then saved: the draft comparison must be the
// comparison of the two versions, a section the draft adds numbered 0 until it is stored.
TEST_F(DraftCompareTest, SavingTheDraftRecordsWhatItsComparisonShowed) {
  struct Case {
    std::string name;
    std::function<void(bj::object&)> edit;
    bool unchanged;  // the draft stores the record as it is
  };
  const std::vector<Case> cases = {
      {"as read", [](bj::object&) {}, true},
      {"tags respelled, repeated and reordered",
       [](bj::object& b) {
         // After trimming, ignoring case and dropping the repeat, these three spellings come down
         // to the two stored tags, "Alpha" and "时钟".
         b["tags"] = bj::array{" 时钟 ", "ALPHA", "alpha"};
       },
       true},
      {"platforms in another order",
       [this](bj::object& b) {
         // The record lists the platform with sort order 10 first, which is platforms_[1]. This
         // draft therefore names the same two the other way round.
         b["platform_ids"] = bj::array{platforms_[0], platforms_[1]};
       },
       true},
      {"section tag respelled", [](bj::object& b) { sections(b)[2].as_object()["tag"] = "PERF"; },
       true},
      {"markup the sanitiser removes",
       [](bj::object& b) {
         // Without the onclick attribute and the script element, what is left is exactly the
         // stored paragraph.
         sections(b)[1].as_object()["content_html"] =
             "<p onclick=\"x()\">主从时钟误差不超过 2 ms</p><script>x()</script>";
       },
       true},
      {"name, status and a new tag",
       [](bj::object& b) {
         b["name"] = "改过的名称";
         b["status"] = "inactive";
         b["tags"].as_array().push_back("新标签");
       },
       false},
      {"text changed, a section added, two swapped",
       [](bj::object& b) {
         auto& s = sections(b);
         s[1].as_object()["content_html"] = "<p>主从时钟误差不超过 1 ms</p>";
         // Swapping moves whole section objects, ids included, so "接口" now stands before "Perf" as
         // a move and not as a rewrite. The section appended next has no id, as the service has
         // yet to assign one.
         std::swap(s[2], s[3]);
         s.push_back(bj::object{
             {"is_default", false}, {"tag", "新专项"}, {"content_html", "<p>新增内容</p>"}});
       },
       false},
      {"a section removed", [](bj::object& b) { sections(b).erase(sections(b).begin() + 2); },
       false},
      {"formatting only",
       [](bj::object& b) {
         // The plain text stays the same and only the markup differs, yet this must not count as
         // unchanged.
         sections(b)[1].as_object()["content_html"] =
             "<p>主从时钟误差不超过 <strong>2</strong> ms</p>";
       },
       false},
      {"documents and platforms changed",
       [this](bj::object& b) {
         // The new document goes in front of the one already attached, and one of the two
         // platforms is dropped.
         b["document_ids"] = bj::array{secondDocument_, document_};
         b["platform_ids"] = bj::array{platforms_[1]};
       },
       false},
  };
  // Each case saves its draft, so each starts from a requirement of its own at version 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = create();
    bj::object draft = updateBody(read(id));
    c.edit(draft);
    auto answer = compareDraft(id, draft);
    ASSERT_EQ(answer.status, 200) << answer.body;
    bj::object shown = json(answer).as_object();
    EXPECT_EQ(shown.at("requirement_id"), id);
    EXPECT_EQ(shown.at("from").at("version"), 1);
    EXPECT_EQ(shown.at("from").at("kind"), "created");
    EXPECT_EQ(shown.at("draft_version"), 1);
    if (c.unchanged) {
      EXPECT_EQ(shown.at("fields"), bj::array());
      EXPECT_EQ(shown.at("sections"), bj::array());
    }
    // Comparing must leave the version at 1; otherwise the save that follows would be refused as
    // outdated.
    EXPECT_EQ(read(id).at("version"), 1) << "the comparison wrote";

    // Even a draft that changes nothing is stored as version 2, so the comparison of versions 1
    // and 2 exists in every case.
    ASSERT_EQ(call("PUT", path(id), bj::serialize(draft)).status, 200);
    auto saved = call("GET", path(id, "/compare?from=1&to=2"));
    ASSERT_EQ(saved.status, 200) << saved.body;
    bj::object recorded = json(saved).as_object();
    // The ids the save gave to added sections are the only thing the draft could not know.
    for (auto& s : recorded["sections"].as_array()) {
      // Only added sections are set to 0. All others must carry the same id in both answers.
      if (s.at("change") == "added") s.as_object()["section_id"] = 0;
    }
    EXPECT_EQ(shown.at("fields"), recorded.at("fields"));
    EXPECT_EQ(shown.at("sections"), recorded.at("sections"));
  }
}

// The case the editor meets: its save was refused because another save came first.
TEST_F(DraftCompareTest, AnOlderDraftIsComparedWithTheNewerVersion) {
  const int64_t id = create();
  // Both edits start from this copy of version 1, like two editors who opened the record at the
  // same time.
  const bj::object seen = updateBody(read(id));
  bj::object other = seen;
  other["name"] = "另一人改的名称";
  sections(other)[1].as_object()["content_html"] = "<p>主从时钟误差不超过 3 ms</p>";
  ASSERT_EQ(call("PUT", path(id), bj::serialize(other)).status, 200);

  bj::object mine = seen;
  sections(mine)[1].as_object()["content_html"] = "<p>主从时钟误差不超过 1 ms</p>";
  // The first save made version 2, so this one, still carrying version 1, gets 409 and stores
  // nothing.
  ASSERT_EQ(call("PUT", path(id), bj::serialize(mine)).status, 409);
  auto answer = compareDraft(id, mine);
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto shown = json(answer);
  // The comparison starts from the current version 2, while draft_version still reports the 1 the
  // draft was based on.
  EXPECT_EQ(shown.at("from").at("version"), 2);
  EXPECT_EQ(shown.at("from").at("kind"), "saved");
  EXPECT_EQ(shown.at("draft_version"), 1);
  // This draft never touched the name, but next to version 2 it would put the old one back, so the
  // name shows as changed. Serializing the name supplies its quotes and escapes.
  EXPECT_EQ(shown.at("fields"), bj::parse(R"([{"field":"name","old":"另一人改的名称","new":)" +
                                          bj::serialize(seen.at("name")) + "}]"));
  const auto& changed = shown.at("sections").as_array();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].at("section_id"), seen.at("sections").as_array()[1].at("id"));
  // Version 2 says 3 ms and the draft 1 ms, so just that digit is deleted and inserted, with the
  // deletion first. The unchanged text around it keeps its spaces.
  EXPECT_EQ(changed[0].at("segments"),
            bj::parse(R"([{"op":"kept","text":"主从时钟误差不超过 "},{"op":"deleted","text":"3"},)"
                      R"({"op":"inserted","text":"1"},{"op":"kept","text":" ms"}])"));
  EXPECT_EQ(read(id).at("version"), 2);
}

TEST_F(DraftCompareTest, Refusals) {
  const int64_t id = create();
  const bj::object body = updateBody(read(id));
  struct Case {
    std::string name;
    std::string target;
    // A function, so each case works on its own copy of the body and can also send text that is
    // not JSON.
    std::function<std::string()> draft;
    int status;
    std::string message;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {"unknown requirement", path(999999, "/compare-draft"), [&] { return bj::serialize(body); },
       404, ""},
      {"bad id", "/requirements/abc/compare-draft", [&] { return bj::serialize(body); }, 422, ""},
      {"no version", path(id, "/compare-draft"),
       [&] {
         bj::object b = body;
         b.erase("version");
         return bj::serialize(b);
       },
       422, "版本号不正确"},
      {"empty section", path(id, "/compare-draft"),
       [&] {
         bj::object b = body;
         // A paragraph holding only a space counts as empty, although the markup itself is not an
         // empty string.
         b["sections"].as_array()[2].as_object()["content_html"] = "<p> </p>";
         return bj::serialize(b);
       },
       422, "摘要、默认描述和专项描述均不能为空"},
      {"unknown member", path(id, "/compare-draft"),
       [&] {
         bj::object b = body;
         b["extra"] = 1;
         return bj::serialize(b);
       },
       422, ""},
      {"not JSON", path(id, "/compare-draft"), [] { return std::string("{"); }, 422, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("POST", c.target, c.draft());
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(json(r).at("message"), bj::value(c.message)) << r.body;
    }
  }
  // None of the refused drafts may have stored a new version.
  EXPECT_EQ(read(id).at("version"), 1);
}

}  // namespace
