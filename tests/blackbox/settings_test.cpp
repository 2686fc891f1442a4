// Settings exchange over HTTP against the real service: schema, export, preview and apply.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <regex>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/time.h"
#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/own_service.h"
#include "support/process.h"

using namespace testing_support;

namespace {

// Drives a running service through its HTTP settings endpoints and checks status, message text and
// stored state. The fixture builds file and request texts, sends them and reduces the replies to
// short strings that the tests compare. Local data comes from the dictionary API or from direct
// SQL. The usual path is to preview a file, take the revision out of the plan and send it back
// with the apply. An apply whose revision no longer matches the local data gets the 409 held in
// kStale, so a test has to preview again after a change.
const std::string kStale = "409 conflict 本地配置在预览后发生变化，请重新预览后导入";

class SettingsTest : public OwnServiceTest {
 protected:
  // A success comes out as the bare status, "200", and a refusal as status, error code and
  // message, so one string comparison checks the whole outcome.
  static std::string describe(const HttpResponse& r) { return describeOutcome(r); }

  // A version-1 file holding `data` (a JSON object text).
  static std::string file(const std::string& data) {
    // `data` is pasted in unparsed, so odd spacing or member order in a test reaches the service
    // exactly as written.
    return R"({"format":"kestrum.settings","format_version":1,"data":)" + data + "}";
  }
  // Builds the body for both preview and apply. An empty `revision` leaves the member out
  // altogether, so a test that wants to send an empty string has to write the body by hand.
  static std::string importBody(const std::string& configuration,
                                const std::string& revision = "") {
    std::string body = "{\"configuration\":" + configuration;
    // The revision goes in without JSON escaping, which suits the hex digests used here.
    if (!revision.empty()) body += ",\"expected_revision\":\"" + revision + "\"";
    return body + "}";
  }

  HttpResponse preview(const std::string& configuration) {
    return call("POST", "/settings/import/preview", importBody(configuration));
  }
  HttpResponse apply(const std::string& configuration, const std::string& revision) {
    return call("POST", "/settings/import", importBody(configuration, revision));
  }
  // Preview, then apply with the preview's revision; the outcome of the apply.
  std::string previewAndApply(const std::string& configuration) {
    auto p = preview(configuration);
    // A refused preview has no plan to take a revision from. The prefix keeps its outcome from
    // being mistaken for that of the apply.
    if (p.status != 200) return "preview " + describe(p);
    return describe(apply(configuration, revisionOf(p)));
  }

  // Expects a plan, the body of a successful preview or apply. A missing member makes `at` throw,
  // so callers check for status 200 first.
  static std::string revisionOf(const HttpResponse& planResponse) {
    return std::string(boost::json::parse(planResponse.body).at("revision").as_string());
  }
  // Reads the revision of the current local data without changing it: a file with empty data
  // proposes nothing, yet its plan still carries the revision.
  std::string revision() {
    auto r = preview(file("{}"));
    EXPECT_EQ(r.status, 200) << r.body;
    // EXPECT_EQ lets the test run on after a failure, so an error reply must not be parsed as a
    // plan.
    return r.status == 200 ? revisionOf(r) : "";
  }

  // The change lines of a plan, one compact JSON object each.
  static std::vector<std::string> changes(const HttpResponse& planResponse) {
    std::vector<std::string> out;
    // The parsed value needs a name of its own: the loop below walks a reference into it, which
    // would dangle if the parse result were a temporary.
    const auto plan = boost::json::parse(planResponse.body);
    for (const auto& c : plan.at("changes").as_array()) {
      // Parsed objects keep their member order, so the expected strings also pin the order in
      // which the service wrote the members.
      out.push_back(boost::json::serialize(c));
    }
    return out;
  }
  // "category created/updated/unchanged" for each summary entry.
  static std::vector<std::string> summary(const HttpResponse& planResponse) {
    std::vector<std::string> out;
    const auto plan = boost::json::parse(planResponse.body);
    for (const auto& s : plan.at("summary").as_array()) {
      // For example, one updated platform and nothing else in that category gives "platforms
      // 0/1/0".
      out.push_back(std::string(s.at("category").as_string()) + " " +
                    std::to_string(s.at("created").as_int64()) + "/" +
                    std::to_string(s.at("updated").as_int64()) + "/" +
                    std::to_string(s.at("unchanged").as_int64()));
    }
    return out;
  }

  // "code name sort enabled" of every entry of a dictionary, in list order.
  std::vector<std::string> entries(const std::string& resource) {
    // `resource` is the URL spelling, such as "functional-domains", while settings files write the
    // same list as "functional_domains".
    auto r = call("GET", "/" + resource);
    EXPECT_EQ(r.status, 200);
    std::vector<std::string> out;
    const auto list = boost::json::parse(r.body);
    for (const auto& e : list.as_array()) {
      out.push_back(std::string(e.at("code").as_string()) + " " +
                    std::string(e.at("name").as_string()) + " " +
                    std::to_string(e.at("sort_order").as_int64()) + " " +
                    (e.at("enabled").as_bool() ? "on" : "off"));
    }
    return out;
  }

  // Returns the new entry's id, or 0 after recording a test failure. The test carries on in that
  // case, so a later check may fail as well.
  int64_t create(const std::string& resource, const std::string& body) {
    auto r = call("POST", "/" + resource, body);
    EXPECT_EQ(r.status, 200) << resource << " " << body << " → " << r.body;
    return r.status == 200 ? boost::json::parse(r.body).at("id").as_int64() : 0;
  }

  // Writes straight into the database, which the service shares with other processes: tags
  // (created only by requirement saves) and rows the API would not write.
  void sql(const std::string& script) { EXPECT_TRUE(db().exec(script)) << db().error(); }

  // Joins the names in the order of the reply, as in "Alpha|beta"; a namespace without tags gives
  // an empty string. `ns` goes into the query unescaped, so pass plain words.
  std::string tagNames(const std::string& ns) {
    auto r = call("GET", "/tags?namespace=" + ns);
    EXPECT_EQ(r.status, 200);
    std::string names;
    const auto list = boost::json::parse(r.body);
    for (const auto& t : list.as_array()) {
      if (!names.empty()) names += "|";
      names += std::string(t.at("name").as_string());
    }
    return names;
  }
};

TEST_F(SettingsTest, SchemaDescribesTheFormat) {
  ASSERT_TRUE(service_);
  auto r = call("GET", "/settings/schema");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  // Compared as raw text, not as parsed JSON, so member order, spacing and the closing line feed
  // are part of the check.
  EXPECT_EQ(r.body, R"({"export_version":1,"format":"kestrum.settings","item_limit":10000,)"
                    R"("supported_versions":[1]})"
                    "\n");
}

TEST_F(SettingsTest, ExportOfTheSeedsIsAVersionOneFileNamedInTheBusinessZone) {
  // UTC+14 all year: the file name's clock is 14 hours ahead of exported_at.
  service_ = Service::start({.args = {"-timezone", "Etc/GMT-14"}});
  ASSERT_TRUE(service_);
  auto r = call("GET", "/settings/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");

  // The match results hold iterators into the matched string, so `disposition` must be a named
  // string that lives as long as `m`.
  std::smatch m;
  const std::string disposition = r.header("Content-Disposition");
  ASSERT_TRUE(std::regex_match(
      disposition, m,
      std::regex(R"(attachment; filename="kestrum-settings-v1-(\d{8}-\d{6})\.json")")))
      << disposition;
  auto body = boost::json::parse(r.body).as_object();
  const std::string exportedAt(body.at("exported_at").as_string());
  cctz::time_point<cctz::seconds> at;
  // The format accepts fractional seconds, but `at` keeps whole seconds, which is the precision of
  // the file name.
  ASSERT_TRUE(cctz::parse("%Y-%m-%dT%H:%M:%E*SZ", exportedAt, cctz::utc_time_zone(), &at))
      << exportedAt;
  // For example, an export at 12:00:00Z on 1 March must be named with 020000 on 2 March, so a name
  // built from UTC fails here at any hour.
  EXPECT_EQ(m[1].str(),
            cctz::format("%Y%m%d-%H%M%S", at, cctz::fixed_time_zone(cctz::seconds(14 * 3600))));

  // Members in declared order; lists by code; empty lists written as [].
  const std::string head = R"({"format":"kestrum.settings","format_version":1,)"
                           R"("app_version":"0.7.3","exported_at":")" +
                           exportedAt + "\",";
  // exported_at is spliced in from the reply because it varies. The rest is literal, including
  // app_version and the seeded entries, so changing either means changing this text.
  EXPECT_EQ(
      r.body,
      head +
          R"("data":{"functional_domains":[)"
          R"({"code":"SYSTEM","name":"系统基础","sort_order":10,"enabled":true},)"
          R"({"code":"TIMESYNC","name":"时间同步","sort_order":20,"enabled":true}],)"
          R"("platforms":[],"models":[],"requirement_types":[)"
          R"({"code":"FUNCTION_RELIABILITY","name":"功能/可靠性","sort_order":10,"enabled":true},)"
          R"({"code":"MAINTENANCE_DELIVERY","name":"维护/交付","sort_order":20,"enabled":true},)"
          R"({"code":"PRODUCTION_TEST","name":"产测","sort_order":30,"enabled":true}],)"
          R"("requirement_tags":[],"section_tags":[]}})"
          "\n");

  // The revision is the digest of exactly the data text the export wrote.
  const size_t start = r.body.find("\"data\":") + 7;
  // `start` lies just past the 7 characters of "data": with its quotes and colon. The 2 taken off
  // are the file's closing brace and line feed. For `{"data":{}}` plus a line feed, 12 characters,
  // start is 8 and the length 12 - 8 - 2 = 2, which leaves `{}`.
  const std::string data = r.body.substr(start, r.body.size() - start - 2);
  EXPECT_EQ(revision(), vantrel::crypto::sha256Hex(data));
}

// A single entry one past the limit, 100000 against 99999, is enough to have the whole export
// refused with the message an invalid file would get.
TEST_F(SettingsTest, ExportRefusesLocalDataThatNoFileMayHold) {
  ASSERT_TRUE(service_);
  // The dictionary API takes any sort order; a file takes 0 to 99999.
  create("models", R"({"name":"远期","sort_order":100000,"enabled":true})");
  EXPECT_EQ(describe(call("GET", "/settings/export")),
            "422 validation 机型排序必须在 0 至 99999 之间");
}

// Exports, then previews and applies that same export. The rows cover disabled entries, missing
// sort orders, non-ASCII names and both tag namespaces, so a value altered on the way out or back
// in would show up as an update.
TEST_F(SettingsTest, RoundTripChangesNothing) {
  ASSERT_TRUE(service_);
  create("platforms", R"({"name":"Board A1","sort_order":5,"enabled":true})");
  create("platforms", R"({"name":"停用板","sort_order":6,"enabled":false})");
  // The characters <, & and > must come back unchanged however the export writes them.
  create("models", R"({"name":"<M&1>","enabled":true})");
  create("functional-domains", R"({"code":"NET","name":"网络","enabled":false})");
  sql("INSERT INTO tags(namespace,name,normalized_name) VALUES"
      "('requirement','Alpha','alpha'),('requirement','beta','beta'),('section','性能','性能');");

  auto exported = call("GET", "/settings/export");
  ASSERT_EQ(exported.status, 200) << exported.body;
  std::string configuration = exported.body;
  configuration.pop_back();  // the line feed

  auto p = preview(configuration);
  ASSERT_EQ(p.status, 200) << p.body;
  // The 3 functional domains are the two seeds plus NET, and the 3 requirement types are seeds.
  // With everything under unchanged, each entry was matched to its own local row.
  EXPECT_EQ(summary(p), (std::vector<std::string>{"functional_domains 0/0/3", "platforms 0/0/2",
                                                  "models 0/0/1", "requirement_types 0/0/3",
                                                  "requirement_tags 0/0/2", "section_tags 0/0/1"}));
  EXPECT_TRUE(changes(p).empty());
  const std::string before = revisionOf(p);

  auto a = apply(configuration, before);
  ASSERT_EQ(a.status, 200) << a.body;
  // The apply answers with the plan itself, so its body equals the preview's byte for byte.
  EXPECT_EQ(a.body, p.body);
  EXPECT_EQ(revision(), before);
  // Nothing changed, so the same revision still applies.
  EXPECT_EQ(describe(apply(configuration, before)), "200");

  auto again = call("GET", "/settings/export");
  // Cuts off everything before the data, since exported_at may differ between the two exports.
  auto dataOf = [](const std::string& body) { return body.substr(body.find("\"data\":")); };
  EXPECT_EQ(dataOf(again.body), dataOf(exported.body));
}

// One file that mixes the ways an entry can be matched: by code, by name under a different code,
// by tag spelling, and not at all. The plan is checked first, then the stored result of applying
// it.
TEST_F(SettingsTest, PlanSummaryAndChangeLines) {
  ASSERT_TRUE(service_);
  create("platforms", R"({"name":"Board A1","sort_order":10,"enabled":true})");
  create("models", R"({"name":"老机型","sort_order":10,"enabled":true})");
  create("models", R"({"name":"不在文件中","sort_order":1,"enabled":true})");
  // Known tags need their comparison key, here the lower-case name. The second statement replaces
  // the model's generated code with one the file below can name.
  sql("INSERT INTO tags(namespace,name,normalized_name) VALUES('requirement','Alpha','alpha');"
      "UPDATE models SET code='m-old' WHERE name='老机型';");
  // Serves twice: it supplies the platform's generated code and later proves that the preview
  // wrote nothing.
  const auto localPlatform = entries("platforms");
  ASSERT_EQ(localPlatform.size(), 1u);
  // An entry's text begins with its code, and generated codes are 32 characters long.
  const std::string oldCode = localPlatform[0].substr(0, 32);
  // Sort order 1 puts the model that the file leaves out ahead of the one with 10, hence index 0.
  // It must come through the import unaltered.
  const auto untouched = entries("models")[0];

  // The spellings matter. " NET " is trimmed to NET. " board  a1 " loses its outer spaces but
  // keeps the inner two, and still matches "Board A1". "ALPHA" matches the known requirement tag,
  // while "alpha" is new among section tags because the namespaces are separate.
  const std::string configuration = file(R"({
    "functional_domains":[{"code":"SYSTEM","name":"系统基础","sort_order":10,"enabled":false},
                          {"code":" NET ","name":"网络","sort_order":5,"enabled":false}],
    "platforms":[{"code":"board-a1","name":" board  a1 ","sort_order":10,"enabled":true}],
    "models":[{"code":"m-old","name":"老机型","sort_order":20,"enabled":true}],
    "requirement_types":[{"code":"PRODUCTION_TEST","name":"产测","sort_order":30,"enabled":true}],
    "requirement_tags":["ALPHA","beta"],
    "section_tags":["alpha"]})");
  auto p = preview(configuration);
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_EQ(boost::json::parse(p.body).at("format_version").as_int64(), 1);
  // TIMESYNC and the model missing from the file appear in no count: the summary tallies the
  // file's entries, not the local rows.
  EXPECT_EQ(summary(p), (std::vector<std::string>{"functional_domains 1/1/0", "platforms 0/1/0",
                                                  "models 0/1/0", "requirement_types 0/0/1",
                                                  "requirement_tags 1/0/1", "section_tags 1/0/0"}));
  // Entries that stay the same, PRODUCTION_TEST and ALPHA, get no line. An update shows sort order
  // and state even when they are equal on both sides, but the code part appears only where the
  // code changes.
  EXPECT_EQ(
      changes(p),
      (std::vector<std::string>{
          R"({"details":"排序：10 → 10；状态：启用 → 停用","category":"功能域","name":"系统基础","previous_name":"系统基础","code":"SYSTEM","action":"updated"})",
          R"({"details":"排序：5；状态：停用","category":"功能域","name":"网络","code":"NET","action":"created"})",
          // Matched by name: the platform takes the file's code.
          R"({"details":"排序：10 → 10；状态：启用 → 启用；编码：)" + oldCode +
              R"( → board-a1","category":"平台","name":"board  a1","previous_name":"Board A1","code":"board-a1","action":"updated"})",
          R"({"details":"排序：10 → 20；状态：启用 → 启用","category":"机型","name":"老机型","previous_name":"老机型","code":"m-old","action":"updated"})",
          R"({"category":"需求标签","name":"beta","action":"created"})",
          R"({"category":"专项标签","name":"alpha","action":"created"})",
      }));
  // The labels of the summary.
  const auto parsedPlan = boost::json::parse(p.body);
  const auto& labels = parsedPlan.at("summary").as_array();
  std::string joined;
  for (const auto& s : labels) joined += std::string(s.at("label").as_string()) + " ";
  EXPECT_EQ(joined, "功能域 平台 机型 需求类型 需求标签 专项标签 ");

  // Preview wrote nothing.
  EXPECT_EQ(entries("platforms"), localPlatform);
  auto a = apply(configuration, revisionOf(p));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, p.body);  // the plan, with the revision from before the import

  // TIMESYNC is still there: an import adds and updates, and leaves local entries absent from the
  // file in place.
  EXPECT_EQ(entries("functional-domains"),
            (std::vector<std::string>{"NET 网络 5 off", "SYSTEM 系统基础 10 off",
                                      "TIMESYNC 时间同步 20 on"}));
  EXPECT_EQ(entries("platforms"), (std::vector<std::string>{"board-a1 board  a1 10 on"}));
  EXPECT_EQ(entries("models"), (std::vector<std::string>{untouched, "m-old 老机型 20 on"}));
  // The local spelling of a known tag stays.
  EXPECT_EQ(tagNames("requirement"), "Alpha|beta");
  EXPECT_EQ(tagNames("section"), "alpha");

  // Applied changes move the revision: the old one no longer applies.
  EXPECT_NE(revision(), revisionOf(p));
  EXPECT_EQ(describe(apply(configuration, revisionOf(p))), kStale);
}

// A file that cannot be matched must be refused alike by preview and apply. The apply gets the
// current revision, so the refusal comes from the matching and not from a stale revision.
TEST_F(SettingsTest, MatchingConflicts) {
  ASSERT_TRUE(service_);
  create("platforms", R"({"name":"甲","enabled":true})");
  create("platforms", R"({"name":"乙","enabled":true})");
  // Replaces the generated codes with fixed ones that the cases can refer to.
  sql("UPDATE platforms SET code='p1' WHERE name='甲';"
      "UPDATE platforms SET code='p2' WHERE name='乙';");
  struct Case {
    std::string data;
    std::string expected;
  };
  // Functional domains and platforms differ: a known name under a new code is a conflict for a
  // domain, whereas a platform is matched by that name. That is how the fourth case collides: p1
  // finds 甲 by code, p9 finds it by name, and one local row cannot take two entries.
  const Case cases[] = {
      {R"({"functional_domains":[{"code":"NEWSYS","name":"系统基础","enabled":true}]})",
       "409 conflict 功能域名称已被其他编码使用：系统基础"},
      {R"({"functional_domains":[{"code":"SYSTEM","name":" 时间同步 ","enabled":true}]})",
       "409 conflict 功能域编码与名称指向不同的本地记录：时间同步"},
      {R"({"platforms":[{"code":"p1","name":"乙","enabled":true}]})",
       "409 conflict 平台编码与名称指向不同的本地记录：乙"},
      {R"({"platforms":[{"code":"p1","name":"丙","enabled":true},)"
       R"({"code":"p9","name":"甲","enabled":true}]})",
       "409 conflict 平台中多个输入项匹配同一本地记录"},
      // The first conflict in processing order wins; later lists are not reached.
      {R"({"platforms":[{"code":"p1","name":"乙","enabled":true}],)"
       R"("functional_domains":[{"code":"NEWSYS","name":"系统基础","enabled":true}]})",
       "409 conflict 功能域名称已被其他编码使用：系统基础"},
      // A file fault is reported before any matching.
      {R"({"platforms":[{"code":"p1","name":"乙"}]})", "422 validation 平台必须明确填写 enabled"},
  };
  const auto platforms = entries("platforms");
  // Read once and used for all cases, which works because no refused import changes the local
  // data. The last check confirms that.
  const std::string rev = revision();
  for (const auto& c : cases) {
    EXPECT_EQ(describe(preview(file(c.data))), c.expected) << c.data;
    EXPECT_EQ(describe(apply(file(c.data), rev)), c.expected) << c.data;
  }
  EXPECT_EQ(entries("platforms"), platforms);
  EXPECT_EQ(revision(), rev);
}

TEST_F(SettingsTest, ApplyNeedsTheRevisionOfAnUnchangedPreview) {
  ASSERT_TRUE(service_);
  const int64_t id = create("platforms", R"({"name":"甲","enabled":true})");
  const std::string configuration =
      file(R"({"platforms":[{"code":"new","name":"新平台","enabled":true}],)"
           R"("section_tags":["新标签"]})");
  auto p = preview(configuration);
  ASSERT_EQ(p.status, 200) << p.body;
  // A request without a revision is a validation error, not a conflict, although the file itself
  // is valid.
  EXPECT_EQ(describe(call("POST", "/settings/import", importBody(configuration))),
            "422 validation 请先预览配置再确认导入");
  // Written by hand because importBody would drop the empty revision. It must count as missing.
  EXPECT_EQ(describe(call("POST", "/settings/import",
                          "{\"configuration\":" + configuration + ",\"expected_revision\":\"\"}")),
            "422 validation 请先预览配置再确认导入");
  // A revision that is present but does not match gives the conflict, unlike a missing or empty
  // one.
  EXPECT_EQ(describe(apply(configuration, std::string(64, '0'))), kStale);

  // Someone renames the platform between preview and apply.
  const std::string code = entries("platforms")[0].substr(0, 32);
  // The body repeats the generated code so that the rename is the change being made. sort_order is
  // left out, which reads back as 0 below.
  ASSERT_EQ(describe(call("PUT", "/platforms/" + std::to_string(id),
                          R"({"code":")" + code + R"(","name":"甲改","enabled":true})")),
            "200");
  EXPECT_EQ(describe(apply(configuration, revisionOf(p))), kStale);
  // The stale apply left no trace: the rename stands, and neither the file's platform nor its tag
  // was added.
  EXPECT_EQ(entries("platforms"), (std::vector<std::string>{code + " 甲改 0 on"}));
  EXPECT_EQ(tagNames("section"), "");

  // A fresh preview applies.
  EXPECT_EQ(previewAndApply(configuration), "200");
  // The renamed platform plus the one from the file, which matches it neither by code nor by name.
  EXPECT_EQ(entries("platforms").size(), 2u);
  EXPECT_EQ(tagNames("section"), "新标签");
}

// The plan succeeds, but storing "Ghost" needs the comparison key 'ghost', which the row named Old
// already holds. The database refuses that insert in the middle of the import, and the writes made
// before it must be rolled back.
TEST_F(SettingsTest, AUniquenessViolationWhileWritingUndoesTheWholeImport) {
  ASSERT_TRUE(service_);
  // A row whose stored comparison key no longer matches its name (as an older normalisation
  // might have left it): planning cannot see the clash, the database refuses it.
  sql("INSERT INTO platforms(code,name,normalized_name,sort_order,enabled) VALUES"
      "('old','Old','ghost',0,1),('k','Keep','keep',0,1);");
  const auto before = entries("platforms");
  // Writes before the clash: a created domain, an updated and a created platform.
  const std::string configuration = file(
      R"({"functional_domains":[{"code":"NET","name":"网络","enabled":true}],)"
      R"("platforms":[{"code":"k","name":"Keep","sort_order":7,"enabled":true},)"
      R"({"code":"fresh","name":"新","enabled":true},{"code":"g","name":"Ghost","enabled":true}],)"
      R"("requirement_tags":["标签"]})");
  auto p = preview(configuration);
  ASSERT_EQ(p.status, 200) << p.body;
  // Created are fresh and g, updated is k. The clash is not visible in the plan.
  EXPECT_EQ(summary(p)[1], "platforms 2/1/0");
  EXPECT_EQ(describe(apply(configuration, revisionOf(p))),
            "409 conflict 导入项与现有配置冲突，请核对编码和名称");
  EXPECT_EQ(entries("platforms"), before);
  // Just the two seeds: the NET domain written before the clash is gone again.
  EXPECT_EQ(entries("functional-domains").size(), 2u);
  EXPECT_EQ(tagNames("requirement"), "");
  // The same revision as before the import shows that the data it covers is back to its earlier
  // state.
  EXPECT_EQ(revision(), revisionOf(p));
}

// Malformed bodies and files, from the outer request inwards: JSON syntax, members of the request,
// then the file's format, version and data. Each expected text shows which layer refused.
TEST_F(SettingsTest, BodyAndFileFaults) {
  ASSERT_TRUE(service_);
  struct Case {
    std::string body;
    std::string expected;
  };
  // Shared by an empty body, broken JSON, an unknown member and a member of the wrong type.
  const std::string badBody = "422 validation 请求格式不正确或内容超过 8 MiB";
  // A missing configuration and a null one give the same message. Member names match in any case,
  // so "Configuration" is accepted, but the format value must match exactly and "KESTRUM.SETTINGS"
  // is refused.
  const Case cases[] = {
      {"", badBody},
      {"{", badBody},
      {R"({"configuration":{},"extra":1})", badBody},
      {R"({"configuration":{},"expected_revision":5})", badBody},
      {R"({"configuration":{}} {})", "422 validation 请求中包含多余内容"},
      {"{}", "422 validation 配置格式不正确：unexpected end of JSON input"},
      {R"({"configuration":null})", "422 validation 配置格式不正确：unexpected end of JSON input"},
      {R"({"configuration":[]})", "422 validation 配置格式不正确：expected an object"},
      {R"({"Configuration":{"format":"kestrum.settings","format_version":1,"data":{}}})", "200"},
      {R"({"configuration":{"format":"kestrum.settings","format_version":2,"data":{}}})",
       "422 validation 不支持配置格式版本 2，当前支持 [1]，请使用兼容的配置或升级服务"},
      {R"({"configuration":{"format":"KESTRUM.SETTINGS","format_version":1,"data":{}}})",
       "422 validation 不是 FENRA 设定配置文件，format 必须为 kestrum.settings"},
      {R"({"configuration":{"format":"kestrum.settings","format_version":1}})",
       "422 validation 配置缺少 data 对象"},
      {R"({"configuration":{"format":"kestrum.settings","format_version":1,"data":null}})",
       "422 validation 配置缺少 data 对象"},
      // Inside the file too, the later of two keys differing in case wins.
      {R"({"configuration":{"format":"kestrum.settings","format_version":1,"data":{},)"
       R"("Format":"x","format":"kestrum.settings"}})",
       "200"},
      {R"({"configuration":{"format":"kestrum.settings","format_version":1,"data":{},)"
       R"("Format":"x"}})",
       "422 validation 不是 FENRA 设定配置文件，format 必须为 kestrum.settings"},
  };
  for (const auto& c : cases) {
    // Preview needs no revision and writes nothing, so the cases cannot affect each other. The
    // body is printed to tell which one failed.
    EXPECT_EQ(describe(call("POST", "/settings/import/preview", c.body)), c.expected) << c.body;
  }
}

}  // namespace
