// Trace links through the real service: creating and listing from both ends, the refusals, the
// suspect state whatever program wrote the upstream's new version, the events in both ends'
// history, the impact tree, the coverage summary and the list filters.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "support/own_service.h"
#include "support/requirement_body.h"

namespace {

namespace bj = boost::json;
using testing_support::OwnServiceTest;

class LinksTest : public OwnServiceTest {
 protected:
  static bj::value json(const testing_support::HttpResponse& r) { return bj::parse(r.body); }
  static std::string path(int64_t id, const std::string& rest = "") {
    return "/requirements/" + std::to_string(id) + rest;
  }

  int64_t create(const std::string& name = "") { return createIn(1, 1, name); }
  int64_t createIn(int64_t domain, int64_t type, const std::string& name = "") {
    ++counter_;
    bj::object body = testing_support::requirementBody(
        "link-" + std::to_string(counter_),
        name.empty() ? "需求 " + std::to_string(counter_) : name, "<p>正文</p>");
    body["domain_id"] = domain;
    body["type_id"] = type;
    auto r = call("POST", "/requirements", bj::serialize(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  testing_support::HttpResponse link(int64_t from, const std::string& role, int64_t to) {
    return call("POST", path(from, "/links"),
                bj::serialize(bj::object{{"role", role}, {"target_id", to}}));
  }
  // Creates the link and answers its ID.
  int64_t linked(int64_t from, const std::string& role, int64_t to) {
    auto r = link(from, role, to);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }
  bj::array links(int64_t id) {
    auto r = call("GET", path(id, "/links"));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.status == 200 ? json(r).at("items").as_array() : bj::array();
  }
  bj::object read(int64_t id) {
    auto r = call("GET", path(id));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }
  int64_t version(int64_t id) { return read(id).at("version").as_int64(); }
  // A save that changes the name, sent with `version`.
  int rename(int64_t id, const std::string& name, int64_t withVersion) {
    bj::object body = read(id);
    for (const char* readOnly : {"id", "requirement_code", "domain_name", "type_name", "created_at",
                                 "updated_at", "platforms", "models", "documents"}) {
      body.erase(readOnly);
    }
    body["platform_ids"] = bj::array();
    body["model_ids"] = bj::array();
    body["document_ids"] = bj::array();
    body["version"] = withVersion;
    body["name"] = name;
    return call("PUT", path(id), bj::serialize(body)).status;
  }
  bj::object trace(int64_t id, const std::string& query = "") {
    auto r = call("GET", path(id, "/trace" + query));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }
  // The IDs the list answers for `query`.
  std::vector<int64_t> listed(const std::string& query) {
    auto r = call("GET", "/requirements?page_size=100&" + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> ids;
    const bj::value page = json(r);
    for (const auto& item : page.at("items").as_array()) ids.push_back(item.at("id").as_int64());
    return ids;
  }

  // The list's total for `query`.
  int64_t listTotal(const std::string& query) {
    auto r = call("GET", "/requirements?" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    return r.status == 200 ? json(r).at("total").as_int64() : -1;
  }
  bj::object revisions(int64_t id, const std::string& query = "") {
    auto r = call("GET", path(id, "/revisions" + query));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  }

  int counter_ = 0;
};

TEST_F(LinksTest, CreatedLinkIsListedFromBothEnds) {
  const int64_t upstream = create(), downstream = create(), test = create(), other = create();
  auto created = link(downstream, "derives", upstream);
  ASSERT_EQ(created.status, 201) << created.body;
  auto k = json(created).as_object();
  EXPECT_EQ(k.at("role"), "derives");
  EXPECT_EQ(k.at("direction"), "outgoing");
  EXPECT_EQ(k.at("other").at("id"), upstream);
  EXPECT_EQ(k.at("other").at("version"), 1);
  EXPECT_EQ(k.at("suspect"), false);
  EXPECT_EQ(k.at("reviewed_version"), 1);
  linked(test, "verifies", downstream);
  linked(other, "relates", downstream);
  linked(downstream, "relates", test);

  // Seen from the middle: by role, outgoing before incoming.
  std::vector<std::string> seen;
  for (const auto& item : links(downstream)) {
    seen.push_back(std::string(item.at("role").as_string()) + " " +
                   std::string(item.at("direction").as_string()) + " " +
                   std::to_string(item.at("other").at("id").as_int64()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "derives outgoing " + std::to_string(upstream),
                      "verifies incoming " + std::to_string(test),
                      "relates outgoing " + std::to_string(test),
                      "relates incoming " + std::to_string(other),
                  }));
  auto fromUpstream = links(upstream);
  ASSERT_EQ(fromUpstream.size(), 1u);
  EXPECT_EQ(fromUpstream[0].at("direction"), "incoming");
  EXPECT_EQ(fromUpstream[0].at("id"), k.at("id"));
  auto relates = links(other);
  ASSERT_EQ(relates.size(), 1u);
  EXPECT_TRUE(relates[0].at("reviewed_version").is_null());
  // A link change gives neither end a new version.
  EXPECT_EQ(version(upstream), 1);
  EXPECT_EQ(version(downstream), 1);
}

TEST_F(LinksTest, RefusesBadLinks) {
  const int64_t a = create(), b = create(), c = create(), d = create();
  linked(b, "derives", a);
  linked(c, "verifies", b);
  linked(a, "relates", d);
  const int64_t onAB = links(a)[0].at("id").as_int64();
  struct Case {
    const char* what;
    int64_t from;
    std::string role;
    int64_t to;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"self", a, "derives", a, 422, "不能关联需求自身"},
      {"unknown target", a, "derives", 999999, 422, "关联的需求不存在"},
      {"bad role", a, "copies", b, 422, "追溯关系类型不正确"},
      {"duplicate", b, "derives", a, 409, "追溯关系已存在"},
      {"relates again", a, "relates", d, 409, "追溯关系已存在"},
      {"relates other order", d, "relates", a, 409, "追溯关系已存在"},
      {"reverse derives", a, "derives", b, 422, "追溯关系不能形成循环"},
      {"cycle through mixed roles", a, "verifies", c, 422, "追溯关系不能形成循环"},
      {"unknown source", 999999, "derives", a, 404, ""},
  };
  for (const auto& c : cases) {
    auto r = link(c.from, c.role, c.to);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty() && r.status == c.status) {
      EXPECT_EQ(std::string(json(r).at("message").as_string()), c.message) << c.what;
    }
  }
  // Allowed: the same pair with another role, and a diamond that is no cycle.
  linked(b, "verifies", a);
  linked(c, "derives", a);

  // A link that does not touch the path's requirement, or does not exist.
  const struct {
    const char* what;
    std::string method, url;
  } missing[] = {
      {"delete elsewhere", "DELETE", path(c, "/links/" + std::to_string(onAB))},
      {"review elsewhere", "POST", path(c, "/links/" + std::to_string(onAB) + "/review")},
      {"delete unknown", "DELETE", path(a, "/links/999999")},
      {"review unknown", "POST", path(a, "/links/999999/review")},
      {"list unknown", "GET", path(999999, "/links")},
      {"trace unknown", "GET", path(999999, "/trace")},
  };
  for (const auto& m : missing) {
    EXPECT_EQ(call(m.method, m.url).status, 404) << m.what;
  }
  // Relates needs no review; a bad body is refused.
  const int64_t relatesID = links(d)[0].at("id").as_int64();
  auto r = call("POST", path(d, "/links/" + std::to_string(relatesID) + "/review"));
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(json(r).at("message"), "相关关系无需确认");
  EXPECT_EQ(call("POST", path(a, "/links"), R"({"role":"derives"})").status, 422);
  EXPECT_EQ(call("POST", path(a, "/links"), R"({"role":"derives","target_id":2,"x":1})").status,
            422);
  EXPECT_EQ(
      call("POST", path(a, "/links/" + std::to_string(onAB) + "/review"), R"({"x":1})").status,
      422);
  EXPECT_EQ(call("GET", path(a, "/trace?direction=sideways")).status, 422);
  EXPECT_EQ(call("GET", path(a, "/trace?depth=11")).status, 422);
  EXPECT_EQ(call("GET", path(a, "/trace?depth=0")).status, 422);
}

TEST_F(LinksTest, SuspectFollowsTheUpstreamVersionUntilReviewed) {
  const int64_t up = create(), down = create(), test = create();
  // An editor opens the downstream end before its links change.
  const int64_t downOpened = version(down);
  const int64_t derives = linked(down, "derives", up);
  linked(test, "verifies", down);
  auto suspectOf = [&](int64_t id, int64_t linkId) {
    for (const auto& item : links(id)) {
      if (item.at("id").as_int64() == linkId) return item.at("suspect").as_bool();
    }
    ADD_FAILURE() << "link " << linkId << " not listed";
    return false;
  };
  // Its save still goes: link changes give no new version.
  EXPECT_EQ(rename(down, "下游改名", downOpened), 200);

  EXPECT_FALSE(suspectOf(down, derives));
  EXPECT_EQ(rename(up, "上游改名", version(up)), 200);
  EXPECT_TRUE(suspectOf(down, derives));
  EXPECT_TRUE(suspectOf(up, derives));  // the same from either end

  // Review from the upstream end clears it and records the version reviewed.
  auto r = call("POST", path(up, "/links/" + std::to_string(derives) + "/review"), "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r).at("suspect"), false);
  EXPECT_EQ(json(r).at("reviewed_version"), 2);
  EXPECT_EQ(json(r).at("direction"), "incoming");
  EXPECT_FALSE(suspectOf(down, derives));

  // A status change is a new version too.
  auto status = call("PATCH", path(up, "/status"),
                     bj::serialize(bj::object{{"status", "inactive"}, {"version", version(up)}}));
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_TRUE(suspectOf(down, derives));
  ASSERT_EQ(call("POST", path(down, "/links/" + std::to_string(derives) + "/review")).status, 200);
  EXPECT_FALSE(suspectOf(down, derives));

  // A version written by a program that knows nothing of links.
  ASSERT_TRUE(
      db().exec("UPDATE requirements SET version=version+1 WHERE id=" + std::to_string(up)));
  EXPECT_TRUE(suspectOf(down, derives));
  // The test's link to the renamed downstream end is suspect too.
  EXPECT_EQ(listed("suspect=true"), (std::vector<int64_t>{down, test}));
}

TEST_F(LinksTest, LinkEventsAreInTheHistoryOfBothEnds) {
  const int64_t up = create("上游"), down = create("下游");
  const int64_t id = linked(down, "derives", up);
  ASSERT_EQ(rename(up, "上游二", version(up)), 200);
  ASSERT_EQ(call("POST", path(down, "/links/" + std::to_string(id) + "/review")).status, 200);
  ASSERT_EQ(call("DELETE", path(up, "/links/" + std::to_string(id))).status, 200);
  EXPECT_TRUE(links(down).empty());

  auto history = [&](int64_t req) {
    auto r = call("GET", path(req, "/revisions"));
    EXPECT_EQ(r.status, 200) << r.body;
    return json(r).as_object();
  };
  auto down_ = history(down);
  EXPECT_EQ(down_.at("total"), 4);  // created, and three events
  std::vector<std::string> kinds;
  for (const auto& item : down_.at("items").as_array()) {
    kinds.push_back(std::string(item.at("kind").as_string()));
  }
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"link_removed", "link_reviewed", "link_added", "created"}));
  const auto& added = down_.at("items").as_array()[2].as_object();
  EXPECT_EQ(added.at("version"), 1);
  EXPECT_EQ(added.at("changes"), bj::array());
  EXPECT_EQ(added.at("link").at("id"), id);
  EXPECT_EQ(added.at("link").at("direction"), "outgoing");
  EXPECT_EQ(added.at("link").at("other").at("name"), "上游");
  EXPECT_TRUE(down_.at("items").as_array()[3].at("link").is_null());

  // The upstream's events sit among its revisions by time.
  auto up_ = history(up);
  EXPECT_EQ(up_.at("total"), 5);
  kinds.clear();
  for (const auto& item : up_.at("items").as_array()) {
    kinds.push_back(std::string(item.at("kind").as_string()));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"link_removed", "link_reviewed", "saved", "link_added",
                                             "created"}));
  EXPECT_EQ(up_.at("items").as_array()[1].at("version"), 2);
  EXPECT_EQ(up_.at("items").as_array()[1].at("link").at("direction"), "incoming");
  // Pages split the merged list; the gap rule sees only revisions.
  auto page = json(call("GET", path(up, "/revisions?page=2&page_size=2"))).as_object();
  ASSERT_EQ(page.at("items").as_array().size(), 2u);
  EXPECT_EQ(page.at("items").as_array()[0].at("kind"), "saved");
  EXPECT_TRUE(page.at("items").as_array()[0].at("unrecorded_before").is_null());
}

TEST_F(LinksTest, TraceTreeFollowsTrackedLinksBreadthFirst) {
  // top <- mid1, mid2 (derives); mid1 <- leaf (derives), mid2 <- leaf (verifies); top ~ side.
  const int64_t top = create("顶层"), mid1 = create("中一"), mid2 = create("中二"),
                leaf = create("叶"), side = create("旁");
  linked(mid1, "derives", top);
  linked(mid2, "derives", top);
  linked(leaf, "derives", mid1);
  linked(leaf, "verifies", mid2);
  linked(side, "relates", top);

  auto down = trace(top);
  EXPECT_EQ(down.at("direction"), "down");
  EXPECT_EQ(down.at("depth"), 3);
  EXPECT_EQ(down.at("nodes"), 5);
  EXPECT_EQ(down.at("truncated"), false);
  const auto& root = down.at("root").as_object();
  EXPECT_EQ(root.at("id"), top);
  EXPECT_TRUE(root.at("role").is_null());
  EXPECT_EQ(root.at("descendants"), 4);
  const auto& kids = root.at("children").as_array();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].at("id"), mid1);
  EXPECT_EQ(kids[0].at("role"), "derives");
  const auto& first = kids[0].at("children").as_array();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].at("id"), leaf);
  EXPECT_EQ(first[0].at("repeated"), false);
  const auto& second = kids[1].at("children").as_array();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].at("id"), leaf);
  EXPECT_EQ(second[0].at("role"), "verifies");
  EXPECT_EQ(second[0].at("repeated"), true);

  EXPECT_EQ(trace(top, "?depth=1").at("nodes"), 3);
  auto up = trace(leaf, "?direction=up&depth=10");
  EXPECT_EQ(up.at("nodes"), 5);  // leaf, mid1, mid2, top, top again
  EXPECT_EQ(up.at("root").at("descendants"), 4);

  // Suspect marks the link to the parent.
  ASSERT_EQ(rename(mid2, "中二改", version(mid2)), 200);
  auto after = trace(mid2);
  EXPECT_EQ(after.at("root").at("children").as_array()[0].at("suspect"), true);
}

TEST_F(LinksTest, TraceTreeStopsAtTheCap) {
  // 1 root with 10,050 derived requirements written as SQL: the answer stops at 10,000 nodes.
  const int64_t root = create();
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10050) "
      "INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,"
      "status,type_id,registered_on,created_at,updated_at) SELECT 'SYSTEM-'||(i+1000),"
      "1,i+1000,'批量 '||i,'active',1,'2026-12-01','2026-12-01T00:00:00Z',"
      "'2026-12-01T00:00:00Z' FROM n;"
      "INSERT INTO requirement_links(role,source_id,target_id,created_at,"
      "reviewed_version) SELECT 'derives',id," +
      std::to_string(root) + ",'t',1 FROM requirements WHERE id<>" + std::to_string(root);
  ASSERT_TRUE(db().exec(sql)) << db().error();
  auto tree = trace(root);
  EXPECT_EQ(tree.at("nodes"), 10000);
  EXPECT_EQ(tree.at("truncated"), true);
  EXPECT_EQ(tree.at("root").at("descendants"), 9999);
  EXPECT_EQ(tree.at("root").at("children").as_array().size(), 9999u);
  // The cut keeps the first children in code order, the sequence read as a number: SYSTEM-1001
  // to SYSTEM-10999, without SYSTEM-11000 to SYSTEM-11050.
  std::vector<std::string> codes;
  for (const auto& child : tree.at("root").at("children").as_array()) {
    codes.emplace_back(child.at("requirement_code").as_string());
  }
  ASSERT_EQ(codes.size(), 9999u);
  EXPECT_EQ(codes.front(), "SYSTEM-1001");
  EXPECT_EQ(codes[8998], "SYSTEM-9999");
  EXPECT_EQ(codes[8999], "SYSTEM-10000");
  EXPECT_EQ(codes.back(), "SYSTEM-10999");
}

TEST_F(LinksTest, SummaryAndListFiltersAgree) {
  const int64_t up = create(), down = create(), test = create(), alone = create(), gone = create();
  linked(down, "derives", up);
  linked(test, "verifies", down);
  auto off = call("PATCH", path(gone, "/status"),
                  bj::serialize(bj::object{{"status", "inactive"}, {"version", 1}}));
  ASSERT_EQ(off.status, 200);
  ASSERT_EQ(rename(up, "上游改", version(up)), 200);

  auto s = json(call("GET", "/trace/summary")).as_object();
  EXPECT_EQ(s.at("total"), 4);
  EXPECT_EQ(s.at("no_upstream"), 3);  // up, test, alone
  EXPECT_EQ(s.at("unverified"), 3);   // up, test, alone
  EXPECT_EQ(s.at("suspect"), 1);      // down
  ASSERT_EQ(s.at("by_type").as_array().size(), 1u);
  EXPECT_EQ(s.at("by_type").as_array()[0].at("total"), 4);
  EXPECT_EQ(s.at("by_domain").as_array()[0].at("suspect"), 1);

  using Ids = std::vector<int64_t>;
  EXPECT_EQ(listed("suspect=true"), (Ids{down}));
  EXPECT_EQ(listed("linked=none"), (Ids{alone, gone}));
  EXPECT_EQ(listed("linked=none&status=active"), (Ids{alone}));
  EXPECT_EQ(listed("linked=no_upstream&status=active"), (Ids{up, test, alone}));
  EXPECT_EQ(listed("linked=unverified&status=active"), (Ids{up, test, alone}));
  EXPECT_EQ(listed("linked=unverified&suspect=true"), Ids{});
  EXPECT_EQ(listed("suspect=true&sort_order=desc&keyword=需求"), (Ids{down}));
  // The set of suspect sources is bound after the other filters' values.
  EXPECT_EQ(listed("date_from=2000-01-01&suspect=true&date_to=2999-12-31&keyword=需求"),
            (Ids{down}));
  for (const char* bad : {"suspect=yes", "suspect=false", "linked=all"}) {
    auto r = call("GET", std::string("/requirements?") + bad);
    EXPECT_EQ(r.status, 422) << bad;
  }
  // The navigation takes the filter too.
  auto nav = call("GET", "/requirements/navigation/" + std::to_string(down) + "?suspect=true");
  ASSERT_EQ(nav.status, 200) << nav.body;
  EXPECT_EQ(json(nav).at("total"), 1);
  // Empty values filter nothing: every requirement, and the same answer as without them.
  EXPECT_EQ(listed("suspect=&linked="), (Ids{up, down, test, alone, gone}));
  EXPECT_EQ(call("GET", "/requirements?suspect=&linked=").body, call("GET", "/requirements").body);
}

// Every number of the summary is the total of the list it links to: active requirements with
// the trace filter, in all, by type and by domain. The data set has every role, suspect links
// from both directional roles, a reviewed one, a relates link to a changed requirement, and an
// inactive requirement at either end of links.
TEST_F(LinksTest, SummaryNumbersAreTheTotalsOfTheFilteredLists) {
  const int64_t a = createIn(1, 1), b = createIn(1, 2), c = createIn(2, 1), d = createIn(2, 3),
                e = createIn(2, 2), f = createIn(1, 3), g = createIn(2, 1), h = createIn(1, 1),
                i = createIn(2, 2), j = createIn(1, 2), k = createIn(2, 3);
  linked(b, "derives", a);
  const int64_t reviewed = linked(c, "derives", a);
  linked(d, "verifies", b);
  linked(e, "verifies", c);
  linked(e, "relates", a);
  linked(f, "derives", b);
  linked(f, "verifies", a);
  linked(h, "derives", a);
  linked(h, "verifies", i);
  linked(j, "relates", b);
  linked(k, "derives", h);
  for (int64_t changed : {a, b, h, i}) ASSERT_EQ(rename(changed, "改过", version(changed)), 200);
  ASSERT_EQ(call("POST", path(c, "/links/" + std::to_string(reviewed) + "/review")).status, 200);
  auto off = call("PATCH", path(h, "/status"),
                  bj::serialize(bj::object{{"status", "inactive"}, {"version", version(h)}}));
  ASSERT_EQ(off.status, 200) << off.body;

  const auto s = json(call("GET", "/trace/summary")).as_object();
  // Worked out by hand, so that agreeing lists cannot both be empty.
  EXPECT_EQ(s.at("total"), 10);
  EXPECT_EQ(s.at("no_upstream"), 6);  // a d e g i j
  EXPECT_EQ(s.at("unverified"), 6);   // d e f g j k
  EXPECT_EQ(s.at("suspect"), 4);      // b d f k
  ASSERT_EQ(s.at("by_type").as_array().size(), 3u);
  ASSERT_EQ(s.at("by_domain").as_array().size(), 2u);
  EXPECT_EQ(listed("linked=none&status=active"), std::vector<int64_t>{g});

  const std::pair<const char*, std::string> measures[] = {
      {"total", ""},
      {"no_upstream", "&linked=no_upstream"},
      {"unverified", "&linked=unverified"},
      {"suspect", "&suspect=true"},
  };
  std::vector<std::pair<const bj::object*, std::string>> scopes = {{&s, ""}};
  for (const auto& [groups, parameter] :
       {std::pair{"by_type", "&type_ids="}, std::pair{"by_domain", "&domain_ids="}}) {
    for (const auto& group : s.at(groups).as_array()) {
      scopes.emplace_back(&group.as_object(),
                          parameter + std::to_string(group.at("id").as_int64()));
    }
  }
  for (const auto& [numbers, scope] : scopes) {
    for (const auto& [measure, filter] : measures) {
      EXPECT_EQ(numbers->at(measure).as_int64(), listTotal("status=active" + filter + scope))
          << measure << scope;
    }
  }
}

// Pages of every size cut the merged list of revisions and link events at any place: together
// they are the whole list, the gap before a page's oldest revision is seen across the page's
// end, and a page beyond the end is empty.
TEST_F(LinksTest, HistoryPagesSplitRevisionsAndEventsAnywhere) {
  const int64_t x = create("主体"), p1 = create(), p2 = create(), p3 = create(), p4 = create();
  const int64_t first = linked(x, "derives", p1);
  ASSERT_EQ(rename(x, "主体二", version(x)), 200);
  ASSERT_EQ(rename(x, "主体三", version(x)), 200);
  const int64_t verifying = linked(p2, "verifies", x);
  ASSERT_EQ(rename(p1, "上游改", version(p1)), 200);
  ASSERT_EQ(call("POST", path(x, "/links/" + std::to_string(first) + "/review")).status, 200);
  ASSERT_EQ(rename(x, "主体四", version(x)), 200);
  ASSERT_EQ(call("DELETE", path(x, "/links/" + std::to_string(verifying))).status, 200);
  ASSERT_EQ(rename(x, "主体五", version(x)), 200);
  ASSERT_EQ(rename(x, "主体六", version(x)), 200);
  linked(x, "relates", p3);
  linked(x, "derives", p4);
  ASSERT_EQ(rename(x, "主体七", version(x)), 200);
  // Versions 3 and 5 were never recorded.
  ASSERT_TRUE(db().exec("DELETE FROM requirement_revisions WHERE requirement_id=" +
                        std::to_string(x) + " AND version IN (3,5)"));

  // kind:version, and the unrecorded versions before a revision.
  auto entry = [](const bj::value& item) {
    std::string out = std::string(item.at("kind").as_string()) + ":" +
                      std::to_string(item.at("version").as_int64());
    if (const auto& gap = item.at("unrecorded_before"); !gap.is_null()) {
      out += " gap " + std::to_string(gap.at("from").as_int64()) + "-" +
             std::to_string(gap.at("to").as_int64());
    }
    return out;
  };
  const auto whole = revisions(x, "?page_size=100");
  EXPECT_EQ(whole.at("total"), 11);
  std::vector<std::string> entries;
  for (const auto& item : whole.at("items").as_array()) entries.push_back(entry(item));
  EXPECT_EQ(entries,
            (std::vector<std::string>{"saved:7", "link_added:6", "link_added:6", "saved:6 gap 5-5",
                                      "link_removed:4", "saved:4 gap 3-3", "link_reviewed:3",
                                      "link_added:3", "saved:2", "link_added:1", "created:1"}));

  for (int64_t size : {1, 2, 3, 4, 5, 10, 11, 12}) {
    bj::array joined;
    int64_t page = 1;
    for (; (page - 1) * size < 11; ++page) {
      const auto answer =
          revisions(x, "?page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
      EXPECT_EQ(answer.at("total"), 11) << size;
      for (const auto& item : answer.at("items").as_array()) joined.push_back(item);
    }
    EXPECT_EQ(bj::serialize(joined), bj::serialize(whole.at("items"))) << "page size " << size;
    const auto beyond =
        revisions(x, "?page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
    EXPECT_TRUE(beyond.at("items").as_array().empty()) << size;
    EXPECT_EQ(beyond.at("total"), 11) << size;
  }
}

TEST_F(LinksTest, OlderProgramOpensADatabaseWithLinks) {
  const int64_t up = create(), down = create();
  linked(down, "derives", up);
  ASSERT_EQ(service_->stop(), 0);
  // What the previous release runs at start-up.
  for (const char* sql :
       {"PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL",
        "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY)",
        "CREATE TABLE IF NOT EXISTS requirement_revisions(requirement_id INTEGER NOT NULL,version "
        "INTEGER NOT NULL,recorded_at TEXT NOT NULL,actor TEXT NOT NULL DEFAULT '',kind TEXT NOT "
        "NULL,restored_from INTEGER,base_version INTEGER,content BLOB NOT NULL,changes TEXT NOT "
        "NULL,PRIMARY KEY(requirement_id,version))"}) {
    ASSERT_TRUE(db().exec(sql)) << sql << ": " << db().error();
  }
  EXPECT_EQ(db().value("SELECT MAX(version) FROM schema_migrations"), "4");
  EXPECT_EQ(db().value("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db().value("PRAGMA foreign_key_check"), "");
  // An older program deletes nothing of ours and writes a version: the link turns suspect.
  ASSERT_TRUE(
      db().exec("UPDATE requirements SET version=version+1 WHERE id=" + std::to_string(up)));
  startService();
  EXPECT_EQ(links(down).at(0).at("suspect"), true);
  EXPECT_EQ(db().value("PRAGMA integrity_check"), "ok");
}

}  // namespace
