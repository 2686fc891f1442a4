// The four dictionaries and tag suggestions, over HTTP against the real service.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <regex>
#include <string>
#include <vector>

#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/own_service.h"
#include "support/percent_encode.h"
#include "support/process.h"

using namespace testing_support;

namespace {

// Checks the dictionary resources and the tag suggestions of a real service over HTTP, mostly
// through tables of requests and expected outcomes. An outcome is one string, "200" or status,
// error kind and message, so a row pins the exact refusal. create posts an entry, and list and
// entry read it back, because what was stored is judged by the listing and not by the answer to
// the save. Tags have no such request, so insertTags writes them into the service's SQLite file.
// Rows of a table share one database and run in order: an accepted row stays in place for the rows
// after it.
const std::string kCodeMessage = "功能域编码应以大写字母开头，包含 1 至 24 位大写字母或数字";
const std::string kNameMessage = "名称不能为空，且不能超过 80 个字符";
const std::string kDuplicate = "名称或编码已经存在";
const std::string kCodeChanged = "基础数据编码不可修改";

// Repeats a whole string, not a char, because the callers need characters of several bytes: 80
// times "名" is 240 bytes. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class DictionariesTest : public OwnServiceTest {
 protected:
  static std::string describe(const HttpResponse& r) { return describeOutcome(r); }

  std::string outcome(const std::string& method, const std::string& path, const std::string& body) {
    return describe(call(method, path, body));
  }

  // Creates an entry and returns its id (0 when refused).
  int64_t create(const std::string& resource, const std::string& body) {
    auto r = call("POST", "/" + resource, body);
    EXPECT_EQ(r.status, 200) << resource << " " << body << " → " << r.body;
    if (r.status != 200) return 0;
    return boost::json::parse(r.body).at("id").as_int64();
  }

  boost::json::array list(const std::string& resource) {
    auto r = call("GET", "/" + resource);
    EXPECT_EQ(r.status, 200);
    // Checked on every listing, so each test that reads a dictionary also covers the content type.
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    return boost::json::parse(r.body).as_array();
  }

  // The listed entry with this id, as compact JSON; "" when absent.
  std::string entry(const std::string& resource, int64_t id) {
    for (const auto& item : list(resource)) {
      if (item.at("id").as_int64() == id) return boost::json::serialize(item);
    }
    return "";
  }

  // Tags are created only by requirement saves; here they are written straight into the
  // database, which the service shares with other processes.
  void insertTags(const std::string& ns,
                  const std::vector<std::pair<std::string, std::string>>& tags) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((service_->dataDir() + "/app.db").c_str(), &db), SQLITE_OK);
    // The running service has the same file open. Waiting up to five seconds for its lock avoids a
    // failure with SQLITE_BUSY when the two meet.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "INSERT INTO tags(namespace,name,normalized_name) VALUES(?,?,?)", -1,
                           &st, nullptr),
        SQLITE_OK);
    for (const auto& [name, key] : tags) {
      // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the text, so
      // the binding does not depend on how long the strings live.
      sqlite3_bind_text(st, 1, ns.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, key.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << name;
      // A statement that has been stepped must be reset before new values can be bound. No
      // transaction is opened, so each row is committed on its own as soon as its step is done.
      sqlite3_reset(st);
    }
    // Comes before the close, since sqlite3_close refuses to close a connection that still has an
    // open statement.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

  // The query goes out as written, so anything outside plain ASCII must be percent-encoded by the
  // caller. A refusal returns the body in place of the names, which makes the mismatch show the
  // reason.
  std::string tagNames(const std::string& query) {
    auto r = call("GET", "/tags" + query);
    EXPECT_EQ(r.status, 200) << query << " → " << r.body;
    if (r.status != 200) return r.body;
    std::string names;
    auto parsed = boost::json::parse(r.body);
    for (const auto& item : parsed.as_array()) {
      // A suggestion has exactly an ID and a name; the normalized form must not appear in the
      // answer.
      EXPECT_EQ(item.as_object().size(), 2u);
      EXPECT_TRUE(item.at("id").is_int64());
      if (!names.empty()) names += "|";
      names += std::string(item.at("name").as_string());
    }
    return names;
  }
};

TEST_F(DictionariesTest, SeedsAreListedAsRecordsInMemberOrder) {
  // Ends the test at once when there is no service to talk to.
  ASSERT_TRUE(service_);
  auto r = call("GET", "/functional-domains");
  EXPECT_EQ(r.status, 200);
  // Compares the raw text, so member order, the compact form and the closing line break are all
  // part of what is expected.
  EXPECT_EQ(
      r.body,
      "[{\"id\":1,\"code\":\"SYSTEM\",\"name\":\"系统基础\",\"sort_order\":10,\"enabled\":true},"
      "{\"id\":2,\"code\":\"TIMESYNC\",\"name\":\"时间同步\",\"sort_order\":20,\"enabled\":true}]"
      "\n");
  EXPECT_EQ(list("requirement-types").size(), 3u);
  EXPECT_EQ(call("GET", "/platforms").body, "[]\n");
  EXPECT_EQ(call("GET", "/models").body, "[]\n");
}

TEST_F(DictionariesTest, FunctionalDomainCodeRules) {
  ASSERT_TRUE(service_);
  struct Case {
    std::string code;
    std::string name;
    std::string expected;  // "200 <stored code>" or the refusal
  };
  const std::string refused = "422 validation " + kCodeMessage;
  // Codes are trimmed and raised to upper case before the check, so " net2 " is stored as NET2 and
  // "system" hits the seeded SYSTEM. The length limit is met exactly by N and 23 digits, 24 in
  // all, and broken by one more. Full-width letters are refused, not converted. The names differ
  // from row to row, so a conflict can come only from the code.
  const Case cases[] = {
      {" net2 ", "网络二", "200 NET2"},
      {"\u3000a\t", "单字母", "200 A"},
      {"N" + repeat("9", 23), "二十四位", "200 N" + repeat("9", 23)},
      {"N" + repeat("9", 24), "二十五位", refused},
      {"2NET", "数字开头", refused},
      {"NET-2", "含连字符", refused},
      {"NET_2", "含下划线", refused},
      {"NET 2", "含空格", refused},
      {"", "空编码", refused},
      {"   ", "空白编码", refused},
      {"网络", "中文编码", refused},
      {"ＮＥＴ", "全角编码", refused},
      {"system", "重复编码", "409 conflict " + kDuplicate},
      // The name is checked before the code.
      {"2NET", " ", "422 validation " + kNameMessage},
  };
  for (const auto& c : cases) {
    std::string body =
        boost::json::serialize(boost::json::object{{"code", c.code}, {"name", c.name}});
    auto r = call("POST", "/functional-domains", body);
    if (r.status == 200) {
      int64_t id = boost::json::parse(r.body).at("id").as_int64();
      std::string stored;
      // The stored code is looked up in the listing by ID, which shows the trimmed and raised form
      // that was kept and not the text that was sent.
      for (const auto& item : list("functional-domains")) {
        if (item.at("id").as_int64() == id) stored = std::string(item.at("code").as_string());
      }
      EXPECT_EQ("200 " + stored, c.expected) << "code [" << c.code << "]";
    } else {
      EXPECT_EQ(describe(r), c.expected) << "code [" << c.code << "]";
    }
  }
}

TEST_F(DictionariesTest, GeneratedCodesIgnoreTheClientsCode) {
  ASSERT_TRUE(service_);
  const std::regex hex32("[0-9a-f]{32}");
  for (std::string resource : {"platforms", "models", "requirement-types"}) {
    std::vector<std::string> codes;
    for (std::string name : {"甲", "乙"}) {
      // Both entries send the same code. If it were used, the second would be refused as a
      // duplicate; instead each gets its own 32 hex digits.
      int64_t id = create(resource, "{\"code\":\"MINE\",\"name\":\"" + name + "\",\"id\":77}");
      for (const auto& item : list(resource)) {
        if (item.at("id").as_int64() == id) codes.emplace_back(item.at("code").as_string());
      }
    }
    // Stops before codes[0] and codes[1] are read, in case an entry was refused or not listed.
    ASSERT_EQ(codes.size(), 2u) << resource;
    EXPECT_TRUE(std::regex_match(codes[0], hex32)) << resource << " " << codes[0];
    EXPECT_TRUE(std::regex_match(codes[1], hex32)) << resource << " " << codes[1];
    EXPECT_NE(codes[0], codes[1]) << resource;
  }
  // A code that breaks the domain pattern is no concern of the generated dictionaries.
  EXPECT_EQ(outcome("POST", "/platforms", "{\"code\":\"2-bad\",\"name\":\"丙\"}"), "200");
}

TEST_F(DictionariesTest, NamesAreTrimmedAndUniqueByNormalizedForm) {
  ASSERT_TRUE(service_);
  int64_t alpha = create("models", "{\"name\":\"  Alpha Beta \"}");
  EXPECT_NE(entry("models", alpha).find("\"name\":\"Alpha Beta\","), std::string::npos)
      << entry("models", alpha);

  struct Case {
    std::string name;
    std::string expected;
  };
  const std::string dup = "409 conflict " + kDuplicate;
  // Comparison ignores case, letter width and the kind and number of blanks, so "ALPHA    BETA"
  // equals "Alpha Beta". Leaving the blank out makes another name. The limit of 80 counts
  // characters after trimming: 80 inside blanks pass, 81 are refused. The two long names use
  // different characters so that the second is not a duplicate of the first.
  const Case cases[] = {
      {"alpha beta", dup},
      {"ALPHA    BETA", dup},
      {"Alpha\u3000Beta", dup},      // ideographic space
      {"ＡＬＰＨＡ ＢＥＴＡ", dup},  // full-width letters
      {"Alpha\tBeta\n", dup},
      {"AlphaBeta", "200"},
      {"Alpha Beta 2", "200"},
      {repeat("名", 80), "200"},
      {"  " + repeat("称", 80) + "  ", "200"},
      {repeat("名", 81), "422 validation " + kNameMessage},
      {"", "422 validation " + kNameMessage},
      {" \u3000\t", "422 validation " + kNameMessage},
  };
  for (const auto& c : cases) {
    std::string body = boost::json::serialize(boost::json::object{{"name", c.name}});
    EXPECT_EQ(outcome("POST", "/models", body), c.expected) << c.name;
  }
  // Uniqueness is per dictionary.
  EXPECT_EQ(outcome("POST", "/platforms", "{\"name\":\"alpha beta\"}"), "200");
  // Renaming another entry onto a taken name is refused too.
  int64_t other = create("models", "{\"name\":\"Gamma\"}");
  // An update must repeat the entry's own code, so it is fetched first. Without it the refusal
  // would be about the code and the name would go untested.
  std::string code;
  for (const auto& item : list("models")) {
    if (item.at("id").as_int64() == other) code = std::string(item.at("code").as_string());
  }
  EXPECT_EQ(outcome("PUT", "/models/" + std::to_string(other),
                    "{\"code\":\"" + code + "\",\"name\":\"ALPHA beta\"}"),
            dup);
}

TEST_F(DictionariesTest, MissingMembersTakeZeroValues) {
  ASSERT_TRUE(service_);
  int64_t id = create("requirement-types", "{\"name\":\"无启用\"}");
  auto item = entry("requirement-types", id);
  // A new entry that does not mention "enabled" is therefore disabled, and its sort order is 0.
  EXPECT_NE(item.find("\"sort_order\":0,\"enabled\":false}"), std::string::npos) << item;
  // An unknown member and a value of the wrong type both refuse the whole body with the general
  // format message, not one about the member.
  EXPECT_EQ(outcome("POST", "/platforms", "{\"name\":\"x\",\"colour\":1}"),
            "422 validation 请求格式不正确或内容超过 8 MiB");
  EXPECT_EQ(outcome("POST", "/platforms", "{\"name\":\"x\",\"enabled\":\"yes\"}"),
            "422 validation 请求格式不正确或内容超过 8 MiB");
}

TEST_F(DictionariesTest, ListingIncludesDisabledEntriesBySortOrderThenId) {
  ASSERT_TRUE(service_);
  int64_t a = create("platforms", "{\"name\":\"A\",\"sort_order\":5,\"enabled\":true}");
  int64_t b = create("platforms", "{\"name\":\"B\",\"sort_order\":-1}");
  int64_t c = create("platforms", "{\"name\":\"C\",\"sort_order\":5,\"enabled\":false}");
  int64_t d = create("platforms", "{\"name\":\"D\",\"sort_order\":0,\"enabled\":true}");
  std::vector<int64_t> ids;
  std::vector<bool> enabled;
  for (const auto& item : list("platforms")) {
    ids.push_back(item.at("id").as_int64());
    enabled.push_back(item.at("enabled").as_bool());
  }
  // B and D come first with -1 and 0. A and C tie at 5 and fall back to their IDs, so A, created
  // earlier, precedes C although C is disabled.
  EXPECT_EQ(ids, (std::vector<int64_t>{b, d, a, c}));
  EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, false}));
}

TEST_F(DictionariesTest, UpdateKeepsTheCodeAndChangesTheRest) {
  ASSERT_TRUE(service_);
  int64_t id = create("platforms", "{\"name\":\"旧名\",\"sort_order\":3,\"enabled\":true}");
  std::string code;
  for (const auto& item : list("platforms")) {
    if (item.at("id").as_int64() == id) code = std::string(item.at("code").as_string());
  }
  // The update cases below are all built around this code, so they make sense only if it was
  // found.
  ASSERT_EQ(code.size(), 32u);
  const std::string path = "/platforms/" + std::to_string(id);

  // The body's id is ignored: the path decides.
  auto r = call("PUT", path,
                "{\"id\":999,\"code\":\"" + code +
                    "\",\"name\":\" 新名 \",\"sort_order\":-7,\"enabled\":false}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"id\":" + std::to_string(id) + "}\n");
  EXPECT_EQ(entry("platforms", id),
            "{\"id\":" + std::to_string(id) + ",\"code\":\"" + code +
                "\",\"name\":\"新名\",\"sort_order\":-7,\"enabled\":false}");

  std::string upper = code;
  // std::toupper is undefined for negative values, hence the cast to unsigned char before the
  // call.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string path;
    std::string body;
    std::string expected;
  };
  const std::string changed = "422 validation " + kCodeChanged;
  // The code must match exactly: absent, empty, null, another case and an added blank are all
  // refused. The rows on domain 1 build on each other: one renames it to 系统, the next tries the
  // name of the other seed with blanks around it. IDs 0 and abc are malformed and give 422, while
  // 999 is a valid ID without an entry and gives 404.
  const Case cases[] = {
      {path, "{\"name\":\"新名\"}", changed},
      {path, "{\"code\":\"\",\"name\":\"新名\"}", changed},
      {path, "{\"code\":null,\"name\":\"新名\"}", changed},
      {path, "{\"code\":\"" + upper + "\",\"name\":\"新名\"}", changed},
      {path, "{\"code\":\" " + code + "\",\"name\":\"新名\"}", changed},
      {"/functional-domains/1", "{\"code\":\"system\",\"name\":\"系统基础\"}", changed},
      {"/functional-domains/1", "{\"code\":\"SYSTEM \",\"name\":\"系统基础\"}", changed},
      {"/functional-domains/1", "{\"code\":\"SYSTEM\",\"name\":\"系统\"}", "200"},
      {"/functional-domains/1", "{\"code\":\"SYSTEM\",\"name\":\" 时间同步 \"}",
       "409 conflict " + kDuplicate},
      {"/platforms/999", "{\"code\":\"" + code + "\",\"name\":\"x\"}", "404 not_found 记录不存在"},
      {"/platforms/0", "{\"code\":\"" + code + "\",\"name\":\"x\"}", "422 validation ID 不正确"},
      {"/platforms/abc", "{\"code\":\"" + code + "\",\"name\":\"x\"}", "422 validation ID 不正确"},
      {path, "{\"code\":\"" + code + "\",\"name\":\"\"}", "422 validation " + kNameMessage},
      {path, "{\"code\":\"" + code + "\",\"name\":\"x\"} {}", "422 validation 请求中包含多余内容"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome("PUT", c.path, c.body), c.expected) << c.path << " " << c.body;
  }
  // The refused updates changed nothing.
  EXPECT_NE(entry("platforms", id).find("\"name\":\"新名\""), std::string::npos);
  EXPECT_NE(entry("functional-domains", 1).find("\"code\":\"SYSTEM\",\"name\":\"系统\""),
            std::string::npos);
}

TEST_F(DictionariesTest, TagNamespaceMustBeKnown) {
  ASSERT_TRUE(service_);
  // The namespace is compared exactly, so a capital letter or a leading blank is enough to refuse
  // it. In the last query the first value is the bad one, and the good one after it does not
  // rescue the request.
  for (std::string query : {"", "?namespace=", "?namespace=Section", "?namespace=tags", "?q=a",
                            "?namespace=%20section", "?namespace=bad&namespace=section"}) {
    EXPECT_EQ(outcome("GET", "/tags" + query, ""), "422 validation 标签类别不正确") << query;
  }
}

TEST_F(DictionariesTest, TagSuggestionsMatchTheNormalizedName) {
  ASSERT_TRUE(service_);
  // The shown names and the search forms differ on purpose in case and width, so the answers
  // reveal which of the two is matched and which is used for sorting.
  insertTags("section", {{"Alpha", "alpha"},
                         {"beta", "beta"},
                         {"ALPHABET", "alphabet"},
                         {"Ｇａｍｍａ Ray", "gamma ray"},
                         {"50%", "50%"},
                         {"接口", "接口"}});
  insertTags("requirement", {{"alpha-req", "alpha-req"}});

  struct Case {
    std::string query;
    std::string names;  // in answer order
  };
  // Matching finds the normalized text anywhere in the normalized name, so "bet" gives ALPHABET
  // and beta. The order follows the bytes of the shown name: ALPHABET precedes Alpha because L
  // sorts before l, and the full-width name comes last, after 接口. The characters % and _ stand for
  // themselves and not for SQL wildcards, so "_" finds nothing.
  const Case cases[] = {
      {"?namespace=section", "50%|ALPHABET|Alpha|beta|接口|Ｇａｍｍａ Ray"},
      {"?namespace=section&q=", "50%|ALPHABET|Alpha|beta|接口|Ｇａｍｍａ Ray"},
      {"?namespace=section&q=alpha", "ALPHABET|Alpha"},
      {"?namespace=section&q=" + percentEncode(" ALPHA "), "ALPHABET|Alpha"},
      {"?namespace=section&q=" + percentEncode("ＡＬ"), "ALPHABET|Alpha"},
      {"?namespace=section&q=bet", "ALPHABET|beta"},
      {"?namespace=section&q=" + percentEncode("MA   RAY"), "Ｇａｍｍａ Ray"},
      {"?namespace=section&q=" + percentEncode("接"), "接口"},
      {"?namespace=section&q=" + percentEncode("%"), "50%"},
      {"?namespace=section&q=_", ""},
      {"?namespace=section&q=delta", ""},
      {"?namespace=requirement&q=alpha", "alpha-req"},
      // Only the first value of a parameter counts.
      {"?namespace=section&namespace=bad&q=beta&q=alpha", "beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(tagNames(c.query), c.names) << c.query;
}

TEST_F(DictionariesTest, TagSuggestionsStopAt200) {
  ASSERT_TRUE(service_);
  std::vector<std::pair<std::string, std::string>> tags;
  for (int i = 0; i < 205; ++i) {
    char name[16];
    // Three digits make text order equal number order. Counting down from t204 to t000 sets the
    // insertion order against the name order, so an answer in row order would fail below.
    std::snprintf(name, sizeof name, "t%03d", 204 - i);
    tags.emplace_back(name, name);
  }
  insertTags("section", tags);
  auto r = call("GET", "/tags?namespace=section");
  ASSERT_EQ(r.status, 200);
  auto items = boost::json::parse(r.body).as_array();
  ASSERT_EQ(items.size(), 200u);
  // The first 200 names by order are t000 to t199, with t200 to t204 cut off. The sorting must
  // therefore come before the limit; a limit on the rows as inserted would have dropped t000 to
  // t004.
  EXPECT_EQ(items.front().at("name"), "t000");
  EXPECT_EQ(items.back().at("name"), "t199");
}

}  // namespace
