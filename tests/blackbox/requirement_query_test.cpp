// Finding requirements over HTTP: the filtered list, previous/next navigation and the picker
// search, against a small fixed set of requirements.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// One row of the fixture. Both label fields are keys into dicts_, filled only for a "selected"
// scope, and an empty string in a scope or label field leaves that key out of the request body.
struct Seed {
  const char* label;
  int domain;
  int type;
  const char* name;
  const char* status;
  const char* date;
  const char* platformScope;  // "" = no scope sent (all)
  const char* platformLabel;  // linked platform when selected
  const char* modelScope;
  const char* modelLabel;
};

// Created in this order. SYSTEM codes 0001-0003, then the counter jumps so the next two are
// SYSTEM-9999 and SYSTEM-10000; TIMESYNC codes 0001-0002.
const Seed kSeeds[] = {
    {"pct", 1, 1, "进度 100% 完成", "active", "2026-01-10", "", "", "selected", "M1"},
    {"pctx", 1, 2, "进度 100x 完成", "inactive", "2026-01-20", "selected", "P1", "unspecified", ""},
    {"slash", 1, 1, "路径 c:\\dir", "active", "2026-01-20", "", "", "unspecified", ""},
    {"big1", 1, 3, "大号 1", "active", "2026-02-01", "unspecified", "", "unspecified", ""},
    {"big2", 1, 1, "大号 2", "active", "2026-02-01", "unspecified", "", "unspecified", ""},
    {"under", 2, 1, "a_b 规则", "active", "2026-02-10", "unspecified", "", "all", ""},
    {"underx", 2, 3, "AXB 规则", "active", "2026-03-01", "selected", "P2", "unspecified", ""},
};

// The seeds are created once for the suite and the tests only query them, so the expected lists
// and totals depend on all seven rows of kSeeds. Adding or changing a seed shifts many
// expectations at once.
class RequirementQueryTest : public SharedServiceTest {
 protected:
  // Platforms and models are inserted straight into the database, while the requirements go
  // through the HTTP API so that the service assigns codes and tags itself. The base setup must
  // run first because it provides the service, its port and its data directory; without a service
  // there is nothing to seed.
  static void SetUpTestSuite() {
    SharedServiceTest::SetUpTestSuite();
    if (!service_) return;
    TestDb db(service().dataDir() + "/app.db");
    ASSERT_TRUE(
        db.exec("INSERT INTO platforms(code,name,normalized_name,sort_order) VALUES "
                "('P1','平台一','平台一',1),('P2','平台二','平台二',2);"
                "INSERT INTO models(code,name,normalized_name,sort_order) VALUES "
                "('M1','机型一','机型一',1)"));
    // These IDs have to be in dicts_ before the loop below: operator[] on a missing label would
    // silently insert 0, and that 0 would be sent as the platform or model ID.
    dicts_["P1"] = std::stoll(db.value("SELECT id FROM platforms WHERE code='P1'"));
    dicts_["P2"] = std::stoll(db.value("SELECT id FROM platforms WHERE code='P2'"));
    dicts_["M1"] = std::stoll(db.value("SELECT id FROM models WHERE code='M1'"));
    for (const auto& s : kSeeds) {
      // Moves the counter just before big1 is posted, so big1 gets 9999 and big2 gets 10000. As
      // text "10000" sorts before "9999", so this pair shows whether codes are ordered by number.
      // The upsert works whether or not the three earlier SYSTEM seeds have left a counter row.
      if (std::string(s.label) == "big1") {
        ASSERT_TRUE(
            db.exec("INSERT INTO domain_counters VALUES (1, 9998) "
                    "ON CONFLICT(domain_id) DO UPDATE SET last_number=9998"));
      }
      bj::object b{
          {"submission_key", std::string("query-") + s.label},
          {"domain_id", s.domain},
          {"name", s.name},
          {"status", s.status},
          {"type_id", s.type},
          {"registered_on", s.date},
          {"sections",
           bj::array{bj::object{{"is_default", true}, {"content_html", "<p>正文</p>"}}}},
      };
      // An absent key and an explicit "unspecified" are different cases: pct sends no platform
      // scope and is found by every platform filter, while big1 sends "unspecified" and is found
      // by none.
      if (*s.platformScope) b["platform_scope"] = s.platformScope;
      if (*s.platformLabel) b["platform_ids"] = bj::array{dicts_[s.platformLabel]};
      if (*s.modelScope) b["model_scope"] = s.modelScope;
      if (*s.modelLabel) b["model_ids"] = bj::array{dicts_[s.modelLabel]};
      // Only this seed has a second section. Its tag and its text occur nowhere else in the
      // fixture, so a section tag filter or a section text search can return nothing but slash.
      if (std::string(s.label) == "slash") {
        b["sections"].as_array().push_back(
            bj::object{{"tag", "安全"}, {"content_html", "<p>独特段落文本</p>"}});
      }
      if (std::string(s.label) == "pct") b["tags"] = bj::array{"重要"};
      auto r = httpRequest(port(), "POST", "/api/v1/requirements", bj::serialize(b));
      ASSERT_EQ(r.status, 201) << s.label << ": " << r.body;
      int64_t id = bj::parse(r.body).at("id").as_int64();
      ids_[s.label] = id;
      labels_[id] = s.label;
    }
    // Read after the loop because the tag rows come into being through the POSTs above.
    // Requirement tags and section tags are looked up in separate namespaces; std::stoll throws if
    // the query yields no number.
    dicts_["tag"] =
        std::stoll(db.value("SELECT id FROM tags WHERE namespace='requirement' AND name='重要'"));
    dicts_["section"] =
        std::stoll(db.value("SELECT id FROM tags WHERE namespace='section' AND name='安全'"));
  }

  static HttpResponse get(const std::string& target) { return call("GET", target); }
  // The labels of the list page, in order, joined by blanks.
  static std::string list(const std::string& query) {
    // A page size of 100 is the largest the service accepts and holds the whole fixture on one
    // page, so the result shows the full order. On a failed request the status text is returned,
    // which cannot equal an expected label list.
    auto r = get("/requirements?page_size=100&" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    if (r.status != 200) return "status " + std::to_string(r.status);
    std::string out;
    auto page = bj::parse(r.body);
    for (const auto& item : page.at("items").as_array()) {
      if (!out.empty()) out += " ";
      // An ID that was not seeded gives an empty label here, which shows up as a stray blank in
      // the comparison.
      out += labels_[item.at("id").as_int64()];
    }
    return out;
  }
  // Anything but a 422 comes back as status and body, so comparing the result with an expected
  // message checks the status code as well.
  static std::string message(const HttpResponse& r) {
    if (r.status != 422) return "status " + std::to_string(r.status) + " " + r.body;
    return bj::parse(r.body).at("message").as_string().c_str();
  }
  // A misspelt label yields "0" rather than an error, since operator[] inserts a default entry.
  static std::string id(const char* label) { return std::to_string(ids_[label]); }
  static std::string dict(const char* label) { return std::to_string(dicts_[label]); }
  // Navigation as "previous next position total", neighbours by label ("-" for 0).
  static std::string navigate(const char* label, const std::string& query = "") {
    auto r = get("/requirements/navigation/" + id(label) + "?" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return "status " + std::to_string(r.status);
    auto v = bj::parse(r.body);
    // Turns a neighbour ID into its label. The service reports a missing neighbour as 0, so the
    // first entry of the full list reads "- pctx 1 7": no previous, pctx next, position 1 of 7.
    auto name = [&](const char* key) {
      int64_t n = v.at(key).as_int64();
      return n == 0 ? std::string("-") : labels_[n];
    };
    return name("previous") + " " + name("next") + " " +
           std::to_string(v.at("position").as_int64()) + " " +
           std::to_string(v.at("total").as_int64());
  }

  // ids_ and labels_ are inverses of each other, filled together for each created seed. They are
  // static because SetUpTestSuite is static and gtest builds a new fixture object for every test.
  static inline std::map<std::string, int64_t> ids_;
  static inline std::map<int64_t, std::string> labels_;
  static inline std::map<std::string, int64_t> dicts_;
};

}  // namespace

TEST_F(RequirementQueryTest, FiltersSelectTheExpectedRequirements) {
  const std::string all = "pct pctx slash big1 big2 under underx";
  struct Case {
    std::string query;
    std::string expected;
  };
  // Different parameters narrow the result together, while values within one list are
  // alternatives: domain_ids=1,2&type_ids=1 keeps type 1 from either domain. Both date bounds are
  // inclusive, so the same day as start and end still finds pctx and slash. For the name order,
  // a_b precedes AXB only when letters are folded to lower case, because '_' sorts after 'X' but
  // before 'x'.
  const Case cases[] = {
      // Code order: prefix, then the sequence as a number (SYSTEM-9999 before SYSTEM-10000).
      {"", all},
      {"keyword=%20%20%20", all},  // blank keyword adds no condition
      {"keyword=%25", "pct"},      // % matches only a literal percent sign
      {"keyword=_", "under"},      // _ matches only a literal underscore
      {"keyword=a_b", "under"},
      {"keyword=%5C", "slash"},                                   // backslash
      {"keyword=axb", "underx"},                                  // ASCII letters without case
      {"keyword=%E7%8B%AC%E7%89%B9%E6%AE%B5%E8%90%BD", "slash"},  // section plain text
      {"status=inactive", "pctx"},
      {"status=active", "pct slash big1 big2 under underx"},
      {"date_from=2026-01-20&date_to=2026-01-20", "pctx slash"},
      {"date_from=2026-02-01", "big1 big2 under underx"},
      {"date_to=2026-01-19", "pct"},
      {"domain_ids=1,2&type_ids=1", "pct slash big2 under"},
      {"domain_ids=2&type_ids=3,3", "underx"},
      // Scope 'all' always matches, 'unspecified' never.
      {"platform_ids=" + dict("P1"), "pct pctx slash"},
      {"platform_ids=" + dict("P1") + "," + dict("P2"), "pct pctx slash underx"},
      // A repeated list parameter is not one list: only its first occurrence counts.
      {"platform_ids=" + dict("P1") + "&platform_ids=" + dict("P2"), "pct pctx slash"},
      {"model_ids=" + dict("M1"), "pct under"},
      {"model_ids=999", "under"},
      {"tag_ids=" + dict("tag"), "pct"},
      {"section_tag_ids=" + dict("section"), "slash"},
      {"sort_order=desc", "underx under big2 big1 slash pctx pct"},
      // Names without case for ASCII letters (AXB after a_b), others by code point.
      {"sort_by=name", "under underx big1 big2 slash pct pctx"},
      {"sort_by=name&sort_order=desc", "pctx pct slash big2 big1 underx under"},
      {"sort_by=created_at&sort_order=desc", "underx under big2 big1 slash pctx pct"},
      {"status=active&status=inactive", "pct slash big1 big2 under underx"},  // first counts
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed query tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(list(c.query), c.expected) << c.query;
}

TEST_F(RequirementQueryTest, PagesAndTheirBounds) {
  auto r = get("/requirements?page_size=3&page=3");
  ASSERT_EQ(r.status, 200);
  auto v = bj::parse(r.body);
  // Seven entries in pages of three leave one for page 3, the last in code order.
  EXPECT_EQ(v.at("items").as_array().size(), 1u);
  EXPECT_EQ(v.at("total"), 7);
  EXPECT_EQ(v.at("page"), 3);
  EXPECT_EQ(v.at("page_size"), 3);
  EXPECT_EQ(v.at("items").as_array()[0].at("id"), ids_["underx"]);

  r = get("/requirements?page=5");  // past the end
  ASSERT_EQ(r.status, 200);
  // Compares the raw body, so key order and the trailing newline are part of the check. The
  // newline is a separate literal because a raw string does not interpret escapes. The requested
  // page is echoed and the total stays 7 although no items are returned.
  EXPECT_EQ(r.body, R"({"items":[],"page":5,"page_size":20,"total":7})"
                    "\n");

  // The highest accepted values; 101 and 1000001 are refused in the next test.
  EXPECT_EQ(get("/requirements?page_size=100").status, 200);
  EXPECT_EQ(get("/requirements?page=1000000").status, 200);
  EXPECT_EQ(get("/requirements?page=&page_size=").status, 200);  // empty means default
}

TEST_F(RequirementQueryTest, RefusesBadParametersInCheckOrder) {
  std::string many = "1";
  // Builds 201 distinct, well-formed IDs, so their number is the only reason left for refusal.
  for (int i = 2; i <= 201; ++i) many += "," + std::to_string(i);
  struct Case {
    std::string query;
    const char* message;
  };
  // A page size of 101 gets the message about the maximum, but 0 and 1000001 get the general
  // paging message. The cases with two faults fix the order of the checks: page=0&domain_ids=x
  // must report the ID although the page comes first in the query.
  const Case cases[] = {
      {"page_size=101", "每页最多 100 条"},
      {"page_size=0", "分页参数不正确"},
      {"page=0", "分页参数不正确"},
      {"page=1000001", "分页参数不正确"},
      {"page=abc", "分页参数不正确"},
      {"page_size=1000001", "分页参数不正确"},
      {"domain_ids=1,%202", "筛选 ID 不正确"},
      {"domain_ids=1,,2", "筛选 ID 不正确"},
      {"domain_ids=1,", "筛选 ID 不正确"},
      {"tag_ids=0", "筛选 ID 不正确"},
      {"section_tag_ids=x", "筛选 ID 不正确"},
      {"platform_ids=" + many, "筛选项过多"},
      {"keyword=" + std::string(501, 'k'), "关键词过长"},
      {"status=deleted", "状态不正确"},
      {"date_from=2025-13-01", "日期格式不正确"},
      {"date_to=2025-2-1", "日期格式不正确"},
      {"date_from=2025-02-01&date_to=2025-01-01", "起始日期不能晚于结束日期"},
      {"sort_order=ASC", "排序方向不正确，应为 asc 或 desc"},
      {"sort_by=code", "排序字段不正确，应为 requirement_code、name 或 created_at"},
      // Order: ID parameters, paging, sort direction, sort field, then the filter checks.
      {"page=0&domain_ids=x", "筛选 ID 不正确"},
      {"sort_order=x&page=0", "分页参数不正确"},
      {"sort_by=x&sort_order=x", "排序方向不正确，应为 asc 或 desc"},
      {"status=x&sort_by=x", "排序字段不正确，应为 requirement_code、name 或 created_at"},
      {"date_from=x&status=x", "状态不正确"},
      {"keyword=" + std::string(501, 'k') + "&status=x", "关键词过长"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(get("/requirements?" + c.query)), c.message) << c.query;
  }
  // A keyword of exactly 500 bytes is accepted.
  EXPECT_EQ(get("/requirements?keyword=" + std::string(500, 'k')).status, 200);
}

TEST_F(RequirementQueryTest, NavigatesInsideTheFilteredList) {
  struct Case {
    const char* label;
    std::string query;
    const char* expected;
  };
  // Position and total count within the filtered list. With status=active pctx drops out, so big1
  // moves from 4 of 7 to 3 of 6 while its neighbours stay the same.
  const Case cases[] = {
      {"pct", "", "- pctx 1 7"},
      {"big1", "", "slash big2 4 7"},
      {"underx", "", "under - 7 7"},
      {"big1", "status=active", "slash big2 3 6"},
      {"pctx", "status=active", "- - 0 0"},  // filtered out
      {"pct", "sort_order=desc", "pctx - 7 7"},
      {"under", "sort_by=name", "- underx 1 7"},
      {"big1", "page=0&page_size=999", "slash big2 4 7"},  // paging is ignored
  };
  for (const auto& c : cases) EXPECT_EQ(navigate(c.label, c.query), c.expected) << c.query;

  // An ID without a requirement gives zeros throughout, even a total of 0 with no filter set, just
  // like a requirement that the filter excludes.
  auto absent = get("/requirements/navigation/999999");
  EXPECT_EQ(absent.body, R"({"next":0,"position":0,"previous":0,"total":0})"
                         "\n");

  struct Bad {
    std::string target;
    const char* message;
  };
  // The ID in the path is checked before any query parameter, which is why the second case reports
  // it despite the bad domain_ids. These rows hold whole targets because the path varies too.
  const Bad bad[] = {
      {"/requirements/navigation/abc", "ID 不正确"},
      {"/requirements/navigation/0?domain_ids=x", "ID 不正确"},
      {"/requirements/navigation/1?domain_ids=x&status=x", "筛选 ID 不正确"},
      // The filter checks come before the sort checks here.
      {"/requirements/navigation/1?sort_order=x&status=x", "状态不正确"},
      {"/requirements/navigation/1?sort_order=x&sort_by=x", "排序方向不正确，应为 asc 或 desc"},
  };
  for (const auto& b : bad) EXPECT_EQ(message(get(b.target)), b.message) << b.target;
}

TEST_F(RequirementQueryTest, OptionsSearchCodeAndNameOnly) {
  auto r = get("/requirements/options?keyword=%20axb%20");
  ASSERT_EQ(r.status, 200);
  // The padded lower-case keyword finds the upper-case name, so blanks are trimmed and ASCII case
  // is ignored here as well. The literal is split around id() because the database assigns the ID.
  EXPECT_EQ(
      r.body,
      R"({"items":[{"id":)" + id("underx") +
          R"(,"requirement_code":"TIMESYNC-0002","name":"AXB 规则","status":"active"}],"page":1,"total":1})"
          "\n");
  // Section text is not searched; a literal underscore only matches itself.
  EXPECT_EQ(bj::parse(get("/requirements/options?keyword=%E7%8B%AC%E7%89%B9").body).at("total"), 0);
  // Codes contain hyphens and no underscore, so the single hit is the name "a_b 规则". As a wildcard
  // the character would match all seven.
  EXPECT_EQ(bj::parse(get("/requirements/options?keyword=_").body).at("total"), 1);
  EXPECT_EQ(message(get("/requirements/options?page=0")), "分页参数不正确");
  EXPECT_EQ(message(get("/requirements/options?keyword=" + std::string(501, 'k'))), "关键词过长");
  // Trimmed before the length check.
  EXPECT_EQ(get("/requirements/options?keyword=" + std::string(500, 'k') + "%20").status, 200);
}

namespace {

// Enough requirements for a second page of options and of the default list.
class RequirementPagingTest : public SharedServiceTest {
 protected:
  // Creates 25 requirements in domain 1 and 20 in domain 2, with every third one inactive. Codes
  // follow creation order: i = 24 becomes SYSTEM-0024 and i = 26 becomes TIMESYNC-0001. The
  // expected codes and the total of 45 need a service that holds no requirements beforehand.
  static void SetUpTestSuite() {
    SharedServiceTest::SetUpTestSuite();
    if (!service_) return;
    for (int i = 1; i <= 45; ++i) {
      bool system = i <= 25;
      bj::object b{
          {"submission_key", "paging-" + std::to_string(i)},
          {"domain_id", system ? 1 : 2},
          {"name", "条目 " + std::to_string(i)},
          {"status", i % 3 == 0 ? "inactive" : "active"},
          {"type_id", 1},
          {"registered_on", "2026-01-01"},
          {"sections", bj::array{bj::object{{"is_default", true}, {"content_html", "<p>x</p>"}}}},
      };
      auto r = httpRequest(port(), "POST", "/api/v1/requirements", bj::serialize(b));
      ASSERT_EQ(r.status, 201) << r.body;
    }
  }
  // gtest's ASSERT macros need a void function, so a bad status is only recorded here and parsing
  // goes on; a body that is not JSON then throws.
  static bj::value getJson(const std::string& target) {
    auto r = call("GET", target);
    EXPECT_EQ(r.status, 200) << r.body;
    return bj::parse(r.body);
  }
  static std::string codes(const bj::value& page) {
    std::string out;
    for (const auto& item : page.at("items").as_array()) {
      if (!out.empty()) out += " ";
      out += item.at("requirement_code").as_string().c_str();
    }
    return out;
  }
};

}  // namespace

TEST_F(RequirementPagingTest, OptionsSecondPageIncludesInactive) {
  // The names contain no "sys", so the hits come from the code alone, again without regard to
  // case. Of 25 hits the first page takes 20, leaving 0021 to 0025.
  auto page2 = getJson("/requirements/options?keyword=sys&page=2");
  EXPECT_EQ(page2.at("total"), 25);
  EXPECT_EQ(page2.at("page"), 2);
  EXPECT_EQ(codes(page2), "SYSTEM-0021 SYSTEM-0022 SYSTEM-0023 SYSTEM-0024 SYSTEM-0025");
  EXPECT_EQ(page2.at("items").as_array()[3].at("status"), "inactive");  // SYSTEM-0024

  auto first = getJson("/requirements/options");
  EXPECT_EQ(first.at("total"), 45);
  EXPECT_EQ(first.at("items").as_array().size(), 20u);
  // 45 entries fill two pages of 20 and leave 5 for the third.
  EXPECT_EQ(getJson("/requirements/options?page=3").at("items").as_array().size(), 5u);
}

TEST_F(RequirementPagingTest, ListDefaultsToTwentyOfBothStatuses) {
  auto first = getJson("/requirements");
  EXPECT_EQ(first.at("total"), 45);
  EXPECT_EQ(first.at("page"), 1);
  EXPECT_EQ(first.at("page_size"), 20);
  ASSERT_EQ(first.at("items").as_array().size(), 20u);
  // Index 2 is the requirement created with i = 3, the first inactive one, so the unfiltered list
  // does not hide inactive entries.
  EXPECT_EQ(first.at("items").as_array()[2].at("status"), "inactive");
  EXPECT_EQ(first.at("items").as_array()[2].at("sections").as_array().size(), 1u);  // full records
  auto third = getJson("/requirements?page=3");
  // Page 3 starts at the 41st entry. After the 25 SYSTEM codes that is TIMESYNC-0016, which also
  // shows that SYSTEM sorts ahead of TIMESYNC.
  EXPECT_EQ(codes(third), "TIMESYNC-0016 TIMESYNC-0017 TIMESYNC-0018 TIMESYNC-0019 TIMESYNC-0020");
}
