// Baselines through the real service: creating, listing, renaming and deleting them, the
// refusals, the requirements as they were under the list's filters after every requirement
// changed, the comparison with another baseline or with today, and the workbook export.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/own_service.h"
#include "support/requirement_body.h"
#include "support/workbook_download.h"

namespace {

namespace bj = boost::json;
using testing_support::HttpResponse;
using testing_support::OwnServiceTest;

// Runs the baseline endpoints of a real service over HTTP and checks them against the requirement
// endpoints beside them. The tests share one pattern: make requirements, record what the live
// service answers, freeze a baseline, edit the requirements, then ask the baseline and expect the
// recorded answers. The helpers carry this path: create and edit write requirements, baseline
// freezes them, outcome and compared turn answers into short strings for comparing. Direct SQL
// through db() supplies rows the tests need and looks at tables that the HTTP answers do not show.
// Exact counts and IDs assume a database holding only the seeds and what the test itself made.
class BaselinesTest : public OwnServiceTest {
 protected:
  // Returns a value of its own rather than a view into the response. A body that is not JSON makes
  // bj::parse throw, which ends the test as a failure.
  static bj::value json(const HttpResponse& r) { return bj::parse(r.body); }
  static std::string baselinePath(int64_t id, const std::string& rest = "") {
    return "/baselines/" + std::to_string(id) + rest;
  }
  // "status message" of an error answer, or "status" of another.
  static std::string outcome(const HttpResponse& r) {
    // The body of a success is not parsed, so this also works for answers that are not JSON. From
    // 400 up the body must be an object with a string "message", or at() and as_string() throw; an
    // unknown baseline gives "404 基线不存在".
    if (r.status < 400) return std::to_string(r.status);
    return std::to_string(r.status) + " " + std::string(json(r).at("message").as_string());
  }

  // A refused save is recorded as a failure and yields 0, so the test runs on with an ID that
  // matches nothing. EXPECT is used because the ASSERT macros return without a value and do not
  // compile in a function that returns one.
  int64_t create(bj::object body) {
    auto r = call("POST", "/requirements", bj::serialize(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  int64_t create(const std::string& name, const std::string& html = "<p>正文</p>") {
    // Raised before use, so the first body gets "base-1" and later ones in the same test get
    // different strings.
    ++counter_;
    return create(testing_support::requirementBody("base-" + std::to_string(counter_), name, html));
  }
  bj::object read(int64_t id) {
    auto r = call("GET", "/requirements/" + std::to_string(id));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }
  // Saves the requirement after `change` edited its save body (read back from its current state).
  template <class F>
  void edit(int64_t id, F change) {
    // The save body is built from a fresh read, so consecutive edits each send the version that is
    // current at that moment. A member missing from the answer makes at() throw instead of being
    // dropped from the save unnoticed.
    bj::object now = read(id);
    bj::object body;
    for (const char* keep : {"platform_scope", "model_scope", "domain_id", "name", "status",
                             "type_id", "registered_on", "version", "sections", "tags"}) {
      body[keep] = now.at(keep);
    }
    // The read answer lists platforms and models as objects, while the save body takes bare IDs:
    // "platforms":[{"id":3,...}] becomes "platform_ids":[3].
    for (const char* list : {"platforms", "models"}) {
      bj::array ids;
      for (const auto& d : now.at(list).as_array()) ids.push_back(d.at("id"));
      body[std::string(list) == "platforms" ? "platform_ids" : "model_ids"] = ids;
    }
    body["document_ids"] = bj::array();
    // Runs after the copying, so the caller can override any member, including the empty document
    // list set just above.
    change(body);
    auto r = call("PUT", "/requirements/" + std::to_string(id), bj::serialize(body));
    // ASSERT returns from this helper alone; the calling test carries on after a refused edit with
    // the failure already recorded.
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Returns the raw response so that a test can look at the whole record. A null filter and an
  // empty description are left out of the body altogether, so the default case covers absent
  // members, not null or empty ones.
  HttpResponse postBaseline(const std::string& name, const bj::value& filter = nullptr,
                            const std::string& description = "") {
    bj::object body{{"name", name}};
    if (!description.empty()) body["description"] = description;
    if (!filter.is_null()) body["filter"] = filter;
    return call("POST", "/baselines", bj::serialize(body));
  }
  int64_t baseline(const std::string& name, const bj::value& filter = nullptr) {
    auto r = postBaseline(name, filter);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  // The names of a page of baselines, in order.
  std::vector<std::string> baselineNames(const std::string& query = "") {
    auto r = call("GET", "/baselines" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> names;
    // The parsed page needs a name: looping over json(r).at("items") directly would walk into a
    // temporary that is destroyed before the first pass.
    const bj::value page = json(r);
    for (const auto& b : page.at("items").as_array()) {
      names.emplace_back(b.at("name").as_string());
    }
    return names;
  }
  // Writes the row straight into the table, with the code doubling as name and normalized name.
  // The arguments are pasted into the SQL text, so they must be plain words without quotes. The ID
  // is then looked up by code, which must be new in that table.
  int64_t dictionary(const std::string& table, const std::string& code) {
    EXPECT_TRUE(db().exec("INSERT INTO " + table +
                          "(code,name,normalized_name,sort_order) VALUES ('" + code + "','" + code +
                          "','" + code + "',1)"))
        << db().error();
    return std::stoll(db().value("SELECT id FROM " + table + " WHERE code='" + code + "'"));
  }
  // The namespace is part of the lookup because requirement tags and section tags share one table.
  // The tag must already exist: std::stoll throws on text that is not a number.
  int64_t tagID(const std::string& space, const std::string& name) {
    return std::stoll(
        db().value("SELECT id FROM tags WHERE namespace='" + space + "' AND name='" + name + "'"));
  }

  // A comparison as "added | removed | changed | unchanged", entries as "name@from>to" with
  // "-" for a side without the requirement.
  std::string compared(int64_t id, const std::string& with) {
    // The second argument is the query string as sent, such as "?with=2", or empty for the
    // comparison with today. A requirement new on the "to" side at version 1 reads "新增@->1", one
    // that is gone reads "将停用@1>-".
    auto r = call("GET", baselinePath(id, "/compare" + with));
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return outcome(r);
    const bj::value v = json(r);
    std::string out;
    for (const char* group : {"added", "removed", "changed"}) {
      std::string entries;
      for (const auto& e : v.at(group).as_array()) {
        auto version = [&](const char* side) {
          return e.at(side).is_null() ? std::string("-") : std::to_string(e.at(side).as_int64());
        };
        if (!entries.empty()) entries += " ";
        entries += std::string(e.at("name").as_string()) + "@" + version("from_version") + ">" +
                   version("to_version");
      }
      // The answer states each group's size separately from its entries, so the two are checked
      // against each other here for every comparison the tests make.
      EXPECT_EQ(v.at("counts").at(group).as_int64(),
                static_cast<int64_t>(v.at(group).as_array().size()))
          << group;
      out += entries + " | ";
    }
    // Unchanged requirements are read as a number only. Two equal sides with three requirements
    // therefore give three empty groups and a 3: " |  |  | 3".
    return out + std::to_string(v.at("counts").at("unchanged").as_int64());
  }

  // Also read directly by the test that builds its own bodies, where its parity decides which
  // requirements get a model.
  int counter_ = 0;
};

TEST_F(BaselinesTest, CreatesListsRenamesAndDeletes) {
  create("甲");
  create("乙");
  const int64_t off = create("停用");
  // Done before the first baseline, so that the default filter has something to leave out: two of
  // the three requirements are active when V1 is made.
  edit(off, [](bj::object& body) { body["status"] = "inactive"; });

  // Without a filter: the active requirements.
  auto created = postBaseline("V1", nullptr, "发布前");
  ASSERT_EQ(created.status, 201) << created.body;
  bj::object v1 = json(created).as_object();
  EXPECT_EQ(v1.at("name"), "V1");
  EXPECT_EQ(v1.at("description"), "发布前");
  EXPECT_EQ(v1.at("created_by"), "");
  EXPECT_EQ(v1.at("requirement_count"), 2);
  EXPECT_EQ(v1.at("filter").at("status"), "active");
  EXPECT_TRUE(std::string(v1.at("created_at").as_string()).ends_with("Z"));
  const int64_t id1 = v1.at("id").as_int64();
  // Boost.JSON objects iterate in the order the members were parsed, so this pins the member order
  // of the answer as well as the set of members.
  std::vector<std::string> keys;
  for (const auto& m : v1) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "created_at", "created_by",
                                            "requirement_count", "filter"}));

  // A filter of the export body's form; the name is trimmed.
  const int64_t id2 = baseline("  V2 全部  ", bj::object{{"status", ""}});
  auto read2 = call("GET", baselinePath(id2));
  ASSERT_EQ(read2.status, 200) << read2.body;
  EXPECT_EQ(json(read2).at("name"), "V2 全部");
  EXPECT_EQ(json(read2).at("requirement_count"), 3);
  const int64_t id3 = baseline("V3", bj::object{{"domain_ids", bj::array{1}}});

  // The newest baseline comes first. With two to a page, the second page therefore holds just the
  // oldest, V1.
  EXPECT_EQ(baselineNames(), (std::vector<std::string>{"V3", "V2 全部", "V1"}));
  EXPECT_EQ(baselineNames("?page=2&page_size=2"), (std::vector<std::string>{"V1"}));
  auto listed = call("GET", "/baselines?page_size=2");
  EXPECT_EQ(json(listed).at("total"), 3);
  EXPECT_EQ(json(listed).at("page"), 1);
  EXPECT_EQ(json(listed).at("page_size"), 2);

  // Renaming keeps the frozen set; the description alone may change.
  auto renamed = call("PATCH", baselinePath(id1), R"({"name":" V1.0 "})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(json(renamed).at("name"), "V1.0");
  EXPECT_EQ(json(renamed).at("description"), "发布前");
  EXPECT_EQ(json(renamed).at("requirement_count"), 2);
  // An empty string is a value here and clears the description, whereas the rename above left the
  // member out and kept the old text.
  auto described = call("PATCH", baselinePath(id1), R"({"description":""})");
  EXPECT_EQ(json(described).at("name"), "V1.0");
  EXPECT_EQ(json(described).at("description"), "");

  auto removed = call("DELETE", baselinePath(id3));
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(json(removed), bj::parse(R"({"ok":true})"));
  EXPECT_EQ(outcome(call("GET", baselinePath(id3))), "404 基线不存在");
  EXPECT_EQ(baselineNames(), (std::vector<std::string>{"V2 全部", "V1.0"}));
  // A deleted baseline's name is free again; its ID is never given to another.
  EXPECT_GT(baseline("V3", bj::object{{"domain_ids", bj::array{1}}}), id3);
}

TEST_F(BaselinesTest, RefusesBadRequests) {
  create("甲");
  const int64_t v1 = baseline("V1"), v2 = baseline("V2");
  // Both strings are one character over their limit. The CJK name below sits exactly on it with
  // 300 bytes, so its acceptance shows that characters are counted, not bytes.
  const std::string longName(101, 'n'), longDescription(2001, 'd');
  std::string cjk100;  // 100 characters of three bytes each
  for (int i = 0; i < 100; ++i) cjk100 += "基";
  struct Case {
    const char* what;
    std::string method, path, body, expected;
  };
  // The rows run in order against one database. " V1" collides only once it is trimmed, and the
  // inactive filter finds nothing because the one requirement is active. Unknown IDs are taken as
  // v2 + 10 and not v2 + 1, since the accepted CJK name creates another baseline along the way.
  const Case cases[] = {
      {"blank name", "POST", "/baselines", R"({"name":"  "})", "422 基线名称不能为空"},
      {"no name", "POST", "/baselines", R"({})", "422 基线名称不能为空"},
      {"name of 101", "POST", "/baselines", R"({"name":")" + longName + R"("})",
       "422 基线名称不能超过 100 个字符"},
      {"name of 100 CJK", "POST", "/baselines", R"({"name":")" + cjk100 + R"("})", "201"},
      {"description of 2001", "POST", "/baselines",
       R"({"name":"D","description":")" + longDescription + R"("})",
       "422 基线说明不能超过 2000 个字符"},
      {"taken name", "POST", "/baselines", R"({"name":" V1"})", "409 基线名称已存在"},
      {"no match", "POST", "/baselines", R"({"name":"E","filter":{"status":"inactive"}})",
       "422 没有符合条件的需求，无法创建基线"},
      {"bad filter", "POST", "/baselines", R"({"name":"F","filter":{"status":"x"}})",
       "422 状态不正确"},
      {"bad sort", "POST", "/baselines", R"({"name":"F","filter":{"sort_order":"up"}})",
       "422 排序方向不正确，应为 asc 或 desc"},
      {"unknown member", "POST", "/baselines", R"({"name":"G","owner":"x"})",
       "422 请求格式不正确或内容超过 8 MiB"},
      {"rename to taken", "PATCH", baselinePath(v2), R"({"name":"V1"})", "409 基线名称已存在"},
      {"rename to blank", "PATCH", baselinePath(v2), R"({"name":""})", "422 基线名称不能为空"},
      {"rename to itself", "PATCH", baselinePath(v2), R"({"name":"V2"})", "200"},
      {"read unknown", "GET", baselinePath(v2 + 10), "", "404 基线不存在"},
      {"rename unknown", "PATCH", baselinePath(v2 + 10), R"({"name":"Z"})", "404 基线不存在"},
      {"delete unknown", "DELETE", baselinePath(v2 + 10), "", "404 基线不存在"},
      {"items of unknown", "GET", baselinePath(v2 + 10, "/requirements"), "", "404 基线不存在"},
      {"bad ID", "GET", "/baselines/x", "", "422 ID 不正确"},
      {"page size", "GET", "/baselines?page_size=101", "", "422 每页最多 100 条"},
      {"items page size", "GET", baselinePath(v1, "/requirements?page_size=101"), "",
       "422 每页最多 100 条"},
      {"items sort", "GET", baselinePath(v1, "/requirements?sort_by=x"), "",
       "422 排序字段不正确，应为 requirement_code、name 或 created_at"},
      {"items filter", "GET", baselinePath(v1, "/requirements?linked=x"), "",
       "422 追溯筛选不正确，应为 none、no_upstream 或 unverified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(call(c.method, c.path, c.body)), c.expected) << c.what;
  }
  // Counts what is stored after the whole table has run, so a request that was refused but still
  // left a baseline behind would show up here.
  EXPECT_EQ(baselineNames().size(), 3u);  // the two and the 100-character one
}

TEST_F(BaselinesTest, ReadsWithoutBaselinesLeaveTheDatabaseAsItWas) {
  create("甲");
  auto page = call("GET", "/baselines");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(json(page), bj::parse(R"({"items":[],"total":0,"page":1,"page_size":20})"));
  EXPECT_EQ(outcome(call("GET", baselinePath(1))), "404 基线不存在");
  EXPECT_EQ(outcome(call("GET", baselinePath(1, "/requirements"))), "404 基线不存在");
  EXPECT_EQ(outcome(call("DELETE", baselinePath(1))), "404 基线不存在");
  // The tables for baselines must not come into being through reads or through deleting an unknown
  // ID. The requests above therefore have to answer as empty or not found while those tables do
  // not exist, without creating them first.
  EXPECT_EQ(db().value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%baseline%' OR "
                       "name LIKE 'frozen%'"),
            "0");
}

TEST_F(BaselinesTest, FreezesVersionsThatHadNoRevision) {
  const int64_t id = create("旧程序写的");
  // As an older program leaves it: a version without a revision.
  ASSERT_TRUE(
      db().exec("DELETE FROM requirement_revisions WHERE requirement_id=" + std::to_string(id)));
  // Making the baseline fills the gap: revision 1 can be read afterwards, and its kind
  // "first_known" marks it as recorded later than the save itself.
  const int64_t b = baseline("V1");
  auto revision = call("GET", "/requirements/" + std::to_string(id) + "/revisions/1");
  ASSERT_EQ(revision.status, 200) << revision.body;
  EXPECT_EQ(db().value("SELECT kind FROM requirement_revisions WHERE requirement_id=" +
                       std::to_string(id)),
            "first_known");
  auto page = call("GET", baselinePath(b, "/requirements"));
  ASSERT_EQ(page.status, 200) << page.body;
  ASSERT_EQ(json(page).at("items").as_array().size(), 1u);
  // Compares the whole object, so an item in a baseline has the same members and values as the
  // revision it was frozen from.
  EXPECT_EQ(json(page).at("items").at(0), json(revision));
}

// The page of a baseline answers, for every filter, exactly what the list answered when it was
// made, after every requirement changed its name, texts, tags, platforms, type, date and status.
TEST_F(BaselinesTest, PageAnswersWhatTheListAnsweredWhenFrozen) {
  const int64_t p1 = dictionary("platforms", "P1"), p2 = dictionary("platforms", "P2");
  const int64_t m1 = dictionary("models", "M1");
  struct Seed {
    const char* name;
    const char* text;
    int type;
    const char* date;
    const char* tag;
    std::vector<int64_t> platforms;  // empty: scope all
    const char* sectionTag;
  };
  // The seeds differ in type, date, tags, platforms and section tags so that a filter on one of
  // these picks some of them and leaves others out.
  const Seed seeds[] = {
      {"时钟同步", "主从误差小于一毫秒", 1, "2026-01-10", "关键", {p1}, "性能"},
      {"Alpha 告警", "告警须在三秒内上报", 2, "2026-01-20", "", {p2}, ""},
      {"beta 日志", "日志保留九十天", 1, "2026-02-01", "关键", {}, "安全"},
      {"电源管理", "待机功耗低于五瓦", 3, "2026-02-10", "", {p1, p2}, ""},
      {"zeta 升级", "升级失败可回退", 2, "2026-03-01", "次要", {}, "安全"},
  };
  std::vector<int64_t> ids;
  for (const auto& s : seeds) {
    ++counter_;
    bj::object body = testing_support::requirementBody("frozen-" + std::to_string(counter_), s.name,
                                                       std::string("<p>") + s.text + "</p>");
    body["type_id"] = s.type;
    body["registered_on"] = s.date;
    if (*s.tag) body["tags"] = bj::array{s.tag};
    if (!s.platforms.empty()) {
      body["platform_scope"] = "selected";
      body["platform_ids"] = bj::value_from(s.platforms);
    }
    // The counter runs from 1 to 5 here, so the first, third and fifth requirements select model
    // M1 and the other two leave the model unspecified.
    body["model_scope"] = counter_ % 2 ? "selected" : "unspecified";
    if (counter_ % 2) body["model_ids"] = bj::array{m1};
    if (*s.sectionTag) {
      // Appended to the sections the body already has, so the tagged section comes in addition to
      // the main text. Its words "附加条款" are what the keyword 附加 finds.
      body["sections"].as_array().push_back(
          bj::object{{"tag", s.sectionTag}, {"content_html", "<p>附加条款</p>"}});
    }
    ids.push_back(create(body));
  }
  // One inactive from the start.
  edit(ids[4], [](bj::object& body) { body["status"] = "inactive"; });
  // Tag IDs can be looked up only now, because the tags come into being when the requirements that
  // carry them are saved.
  const std::string key = std::to_string(tagID("requirement", "关键"));
  const std::string safety = std::to_string(tagID("section", "安全"));
  const std::string perf = std::to_string(tagID("section", "性能"));

  const std::vector<std::string> queries = {
      "",
      "sort_order=desc",
      "sort_by=name",
      "sort_by=name&sort_order=desc",
      "sort_by=created_at&sort_order=desc",
      "keyword=误差",
      "keyword=ALPHA",
      "keyword=附加",
      "keyword=%E4%BF%9D",  // one character: no keyword index
      "status=active",
      "status=inactive",
      "type_ids=2",
      "type_ids=1,3",
      "date_from=2026-01-15&date_to=2026-02-05",
      "platform_ids=" + std::to_string(p1),
      "platform_ids=" + std::to_string(p2),
      "model_ids=" + std::to_string(m1),
      "tag_ids=" + key,
      "section_tag_ids=" + safety,
      "section_tag_ids=" + perf + "," + safety,
      "domain_ids=1&sort_by=name",
      "linked=none",
      "page=2&page_size=2",
      "page=3&page_size=2&sort_by=name",
  };
  // Keeps the raw bodies by query, so the later check covers order, totals and page members as
  // well as the items themselves.
  std::map<std::string, std::string> before;
  for (const auto& q : queries) {
    auto r = call("GET", "/requirements?page_size=100&" + q);
    ASSERT_EQ(r.status, 200) << q << ": " << r.body;
    before[q] = r.body;
  }
  // Has to stand between the recorded answers and the edits. The empty status matters: the default
  // would freeze active requirements only and lose the fifth, which the live list had included.
  const int64_t frozen = baseline("冻结", bj::object{{"status", ""}});

  // Every requirement changes every member a filter reads.
  for (size_t i = 0; i < ids.size(); ++i) {
    edit(ids[i], [&](bj::object& body) {
      // The numbers run against the creation order: the first requirement becomes "已改 5" and the
      // last "已改 1". Sorting by today's names would therefore turn the page around.
      body["name"] = "已改 " + std::to_string(ids.size() - i);
      // The remainder is taken before the 1 is added, which gives the types 2, 3, 1, 2, 3. A
      // filter on type 2 matched the second and fifth requirements before and would now match the
      // first and fourth.
      body["type_id"] = 1 + static_cast<int>(i + 1) % 3;
      body["registered_on"] = "2026-06-0" + std::to_string(i + 1);
      body["status"] = body["status"] == "active" ? "inactive" : "active";
      // The tag 关键 was on the first and third requirements and moves to the second and fourth, so
      // its filter would pick a disjoint set if it read today's tags.
      body["tags"] = i % 2 ? bj::array{"关键"} : bj::array{"新标签"};
      body["platform_scope"] = "selected";
      body["platform_ids"] = i % 2 ? bj::array{p1} : bj::array{p2};
      body["model_scope"] = i % 2 ? "unspecified" : "all";
      body["model_ids"] = bj::array();
      // The new text contains every keyword the queries search for. A page that searched today's
      // text would then find all five requirements, where the recorded answers held fewer.
      bj::array sections{
          bj::object{{"is_default", true}, {"content_html", "<p>全新正文 保 误差 alpha 附加</p>"}}};
      if (i % 2) sections.push_back(bj::object{{"tag", "性能"}, {"content_html", "<p>x</p>"}});
      body["sections"] = sections;
    });
  }
  // Exists only in the live list. It must stay out of the baseline's pages and totals.
  create("后来新增");

  for (const auto& q : queries) {
    auto live = call("GET", "/requirements?page_size=100&" + q);
    // Guards the check below: if the live answer had stayed the same, a page that read today's
    // data would pass just as well.
    EXPECT_NE(live.body, before[q]) << "the edits leave this filter's answer as it was: " << q;
    auto page = call("GET", baselinePath(frozen, "/requirements?page_size=100&" + q));
    ASSERT_EQ(page.status, 200) << q << ": " << page.body;
    EXPECT_EQ(page.body, before[q]) << q;
  }
}

TEST_F(BaselinesTest, DeletingKeepsTheReferencesOtherBaselinesShare) {
  const int64_t p1 = dictionary("platforms", "P1");
  bj::object body = testing_support::requirementBody("refs", "平台需求", "<p>正文</p>");
  body["platform_scope"] = "selected";
  body["platform_ids"] = bj::array{p1};
  const int64_t id = create(body);
  // Both baselines freeze the same version of the same requirement, so they refer to the same
  // content.
  const int64_t first = baseline("一"), second = baseline("二");
  const std::string refs =
      "SELECT COUNT(*) FROM frozen_refs WHERE requirement_id=" + std::to_string(id);
  // One row serves both baselines. It has to outlive the first deletion, because the platform
  // filter of the second still depends on it, and go with the last.
  EXPECT_EQ(db().value(refs), "1");
  ASSERT_EQ(call("DELETE", baselinePath(first)).status, 200);
  EXPECT_EQ(db().value(refs), "1");
  const std::string query = "/requirements?platform_ids=" + std::to_string(p1);
  auto page = call("GET", baselinePath(second, query));
  // Filters by platform rather than reading the plain page, since a lost reference would show only
  // there.
  EXPECT_EQ(json(page).at("total"), 1) << page.body;
  ASSERT_EQ(call("DELETE", baselinePath(second)).status, 200);
  EXPECT_EQ(db().value(refs), "0");
  EXPECT_EQ(db().value("SELECT COUNT(*) FROM baseline_items"), "0");
}

TEST_F(BaselinesTest, ComparesWithAnotherBaselineAndWithToday) {
  const int64_t kept = create("不变"), edited = create("将修改"), dropped = create("将停用");
  const int64_t first = baseline("V1");
  edit(edited, [](bj::object& body) { body["name"] = "已修改"; });
  edit(dropped, [](bj::object& body) { body["status"] = "inactive"; });
  create("新增");
  const int64_t second = baseline("V2");

  // The three requirements of V1 split up: one was set inactive and is gone, one was edited from
  // version 1 to 2, one is untouched. The requirement made in between is the addition.
  EXPECT_EQ(compared(first, "?with=" + std::to_string(second)),
            "新增@->1 | 将停用@1>- | 已修改@1>2 | 1");
  // Swapping the sides swaps added and removed and turns the versions round. The changed entry
  // takes its name from the "to" side, so it reads 将修改 here and 已修改 above.
  EXPECT_EQ(compared(second, "?with=" + std::to_string(first)),
            "将停用@->1 | 新增@1>- | 将修改@2>1 | 1");
  EXPECT_EQ(compared(first, "?with=" + std::to_string(first)), " |  |  | 3");
  // Today, through the baseline's own filter (active only): today's names.
  edit(kept, [](bj::object& body) { body["name"] = "今天改了"; });
  // The inactive requirement still exists today but no longer passes the baseline's filter, so it
  // counts as removed. The edit just made moves the last unchanged requirement to the changed
  // group, leaving 0.
  EXPECT_EQ(compared(first, ""), "新增@->1 | 将停用@1>- | 今天改了@1>2 已修改@1>2 | 0");
  EXPECT_EQ(compared(first, "?with=current"), compared(first, ""));
  // A changed entry opens the revision comparison of its two versions.
  auto revisions = call("GET", "/requirements/" + std::to_string(edited) + "/compare?from=1&to=2");
  EXPECT_EQ(revisions.status, 200) << revisions.body;

  auto sides = json(call("GET", baselinePath(first, "/compare")));
  EXPECT_EQ(sides.at("from"), bj::parse(R"({"id":)" + std::to_string(first) + R"(,"name":"V1"})"));
  // Today's side has no baseline behind it, so its ID is null and its name is the same word the
  // query accepts.
  EXPECT_EQ(sides.at("to"), bj::parse(R"({"id":null,"name":"current"})"));

  struct Case {
    std::string with, expected;
  };
  // The other side is chosen by a positive ID, so the name V2 is refused although a baseline is
  // called that. A well-formed ID without a baseline is a different refusal, 404.
  const Case refusals[] = {
      {"?with=0", "422 比较对象不正确"},
      {"?with=V2", "422 比较对象不正确"},
      {"?with=-1", "422 比较对象不正确"},
      {"?with=" + std::to_string(second + 10), "404 基线不存在"},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(outcome(call("GET", baselinePath(first, "/compare" + c.with))), c.expected) << c.with;
  }
  EXPECT_EQ(outcome(call("GET", baselinePath(second + 10, "/compare"))), "404 基线不存在");
}

// The export of a baseline is the workbook the requirement export gave when it was made, for
// the same selection, after the requirements changed.
TEST_F(BaselinesTest, ExportsTheWorkbookAsItWas) {
  create("甲", "<p>甲的正文</p>");
  const int64_t b = create("乙", "<p>乙的正文</p>");
  const int64_t c = create("丙", "<p>丙的正文</p>");
  struct Case {
    const char* what;
    std::string body;
  };
  // The third case lists the later requirement first, so the order of the given IDs has to survive
  // in both exports.
  const Case cases[] = {
      {"all", "{}"},
      {"a filter on the content", R"({"filter":{"keyword":"乙的","sort_by":"name"}})"},
      {"chosen IDs in their order",
       R"({"ids":[)" + std::to_string(c) + "," + std::to_string(b) + "]}"},
  };
  std::map<std::string, testing_support::Workbook> before;
  for (const auto& k : cases) {
    before[k.what] =
        testing_support::downloadedWorkbook(call("POST", "/requirements/export", k.body), k.what);
  }
  // Made after the reference workbooks are downloaded and before the edits, so both describe the
  // same state.
  const int64_t frozen = baseline("导出");
  for (int64_t id : {b, c}) {
    edit(id, [](bj::object& body) {
      body["name"] = "改名";
      body["sections"] =
          bj::array{bj::object{{"is_default", true}, {"content_html", "<p>新正文</p>"}}};
    });
  }
  for (const auto& k : cases) {
    auto r = call("POST", baselinePath(frozen, "/export"), k.body);
    EXPECT_TRUE(r.header("Content-Disposition").find("fenra-baseline-") != std::string::npos)
        << r.header("Content-Disposition");
    auto wb = testing_support::downloadedWorkbook(r, k.what);
    // Must hold before the loop, which takes its sheets from the new workbook: a sheet missing
    // there would otherwise go uncompared.
    ASSERT_EQ(wb.sheetNames, before[k.what].sheetNames) << k.what;
    for (const auto& sheet : wb.sheetNames) {
      if (sheet == "导出说明") continue;  // the export time
      EXPECT_EQ(wb.cells[sheet], before[k.what].cells[sheet]) << k.what << " " << sheet;
    }
  }
  // Created after the baseline, so the ID is valid for the live export and still unknown to this
  // one.
  const std::string outside = std::to_string(create("不在基线里"));
  struct Refusal {
    const char* what;
    std::string body, expected;
  };
  // The keyword 新正文 is in the live text of two requirements since the edits. Finding nothing shows
  // that the export filters on the frozen text.
  const Refusal refusals[] = {
      {"no match", R"({"filter":{"keyword":"新正文"}})", "422 没有可导出的需求"},
      {"an ID outside the baseline", R"({"ids":[)" + outside + "]}", "404 记录不存在"},
      {"a bad filter", R"({"filter":{"status":"x"}})", "422 状态不正确"},
  };
  for (const auto& k : refusals) {
    EXPECT_EQ(outcome(call("POST", baselinePath(frozen, "/export"), k.body)), k.expected) << k.what;
  }
  EXPECT_EQ(outcome(call("POST", baselinePath(frozen + 1, "/export"), "{}")), "404 基线不存在");
}

}  // namespace
