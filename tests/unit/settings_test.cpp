// The settings file: strict reading, version dispatch, the file rules in their order, the
// canonical revision and the local data read in file shape.
#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings_plan.h"
#include "base/digest.h"
#include "support/process.h"

namespace vantrel::app {
namespace {

// "ok", or the status and message of the refusal.
std::string outcome(const Status& st) {
  // A Status is true on success, so error() is read only after this test.
  if (st) return "ok";
  // Errors that are not API refusals get their own prefix, so an internal failure can never match
  // an expected "422 ..." text.
  if (!st.error().isApi()) return "failure " + st.error().text();
  return std::to_string(st.error().status()) + " " + st.error().message();
}
template <class T>
std::string outcome(const Result<T>& r) {
  if (r) return "ok";
  // The error is wrapped in a Status so that both overloads share one text format; the value of a
  // successful result is not looked at.
  return outcome(Status(r.error()));
}

// Counts copies, not bytes: repeat("名", 80) is 80 characters but 240 bytes in UTF-8, which is what
// the length cases below rely on.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A version-1 file around a payload text.
std::string fileWith(const std::string& data) {
  // The payload is spliced in as it stands, so it must be a complete JSON value; a caller can pass
  // "[]" or broken text to provoke a fault.
  return R"({"format":"kestrum.settings","format_version":1,"data":)" + data + "}";
}

// A payload text with one list holding the given entries (as JSON texts).
std::string listOf(const std::string& key, const std::vector<std::string>& items) {
  // Neither the key nor the items are escaped or quoted here. Tags would need their own quotes,
  // and an empty vector gives {"key":[]}.
  std::string out = "{\"" + key + "\":[";
  // The comma goes before every item but the first, so none trails at the end, where strict JSON
  // would refuse it.
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]}";
}

// Shared start of the refusals for malformed or mistyped text. It includes the status because
// outcome() prints that first.
const std::string kSyntax = "422 配置格式不正确：";

// Absent keys are accepted, as {"code":"A"} shows, while unknown ones are refused. Integers are
// judged by notation as well as value: 1e2 is refused though it equals 100, and twenty nines do
// not fit 64 bits. The position in the syntax error counts from zero: in {"code":tru} byte 8 is
// the t where the bad literal starts, not the brace where it breaks off.
TEST(StrictJSON, OneValueKnownKeysRightTypes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"code":"A","name":"n","sort_order":3,"enabled":true})", "ok"},
      {"  {\"code\":\"A\"}\n\t ", "ok"},
      {"", kSyntax + "unexpected end of JSON input"},
      {" \n ", kSyntax + "unexpected end of JSON input"},
      {R"({"code":"A",)", kSyntax + "unexpected end of JSON input"},
      {R"({"code":tru})", kSyntax + "syntax error at byte 8"},
      {R"({"code":"A","colour":"red"})", kSyntax + "colour: unknown member"},
      {R"({"sort_order":"3"})", kSyntax + "sort_order: expected an integer"},
      {R"({"sort_order":1.5})", kSyntax + "sort_order: expected an integer"},
      {R"({"sort_order":1e2})", kSyntax + "sort_order: expected an integer"},
      {R"({"sort_order":99999999999999999999})", kSyntax + "sort_order: expected an integer"},
      {R"({"enabled":"yes"})", kSyntax + "enabled: expected true or false"},
      {R"(["code"])", kSyntax + "expected an object"},
      {R"({"code":"A"} {"code":"B"})", "422 配置只能包含一个 JSON 对象"},
      {R"({"code":"A"} x)", "422 配置只能包含一个 JSON 对象"},
      // A fault in the first value is reported before anything after it.
      {R"({"colour":1} {})", kSyntax + "colour: unknown member"},
  };
  for (const auto& c : cases) {
    // A new target for each case, so that no field read from one input is still set for the next.
    settingDict target;
    EXPECT_EQ(outcome(strictJSON(c.input, target)), c.expected) << c.input;
  }
}

// An exact spelling has no priority over a variant in other case; position alone decides.
// {"code":"X","Code":"Y"} therefore gives "Y", and in the last case four spellings of one key
// leave "W", the value written last.
TEST(StrictJSON, KeysMatchExactlyThenIgnoringCaseAndTheLaterDuplicateWins) {
  struct Case {
    std::string input;
    std::string code;
  };
  const Case cases[] = {
      {R"({"CODE":"X"})", "X"},
      {R"({"code":"X","code":"Y"})", "Y"},
      {R"({"Code":"X","code":"Y"})", "Y"},
      {R"({"code":"X","Code":"Y"})", "Y"},
      // Boost alone would keep "Y" here: the value of a repeated key at its first place.
      {R"({"code":"X","Code":"Y","code":"Z"})", "Z"},
      {R"({"CODE":"X","code":"Y","Code":"Z","cOdE":"W"})", "W"},
  };
  for (const auto& c : cases) {
    settingDict target;
    ASSERT_EQ(outcome(strictJSON(c.input, target)), "ok") << c.input;
    EXPECT_EQ(target.Code, c.code) << c.input;
  }
  // Nested objects keep their own keys apart from their parent's.
  settingsData data;
  // The rule holds at both levels at once. The later "platforms" list replaces the earlier
  // "Platforms" list, and inside its one entry the later "code" replaces "Code", which leaves "d".
  ASSERT_EQ(outcome(strictJSON(
                R"({"Platforms":[{"code":"a","CODE":"b"}],"platforms":[{"Code":"c","code":"d"}]})",
                data)),
            "ok");
  // One entry shows that the repeated list was replaced; appending would have given two. The
  // assertion also stops the test before the index below could run past an empty list.
  ASSERT_EQ(data.Platforms.size(), 1u);
  EXPECT_EQ(data.Platforms[0].Code, "d");
}

// Keys ignore case but the format value does not, and it is not trimmed either: "Kestrum.Settings"
// and a leading space are both refused. A missing format_version reads as 0 and gets the
// unsupported version message, whereas the string "1" is a type error. Data that is null counts as
// missing, unlike data of the wrong type. Faults inside data carry the full path, such as
// data.models[0].colour.
TEST(ParseSettings, EnvelopeFormatVersionAndData) {
  const std::string version2 = "422 不支持配置格式版本 2，当前支持 [1]，请使用兼容的配置或升级服务";
  const std::string format = "422 不是 FENRA 设定配置文件，format 必须为 kestrum.settings";
  const std::string noData = "422 配置缺少 data 对象";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"format":"kestrum.settings","format_version":1,"data":{}})", "ok"},
      {R"({"format":"kestrum.settings","format_version":1,"app_version":"9","exported_at":"x","data":{}})",
       "ok"},
      {R"({"FORMAT":"kestrum.settings","Format_Version":1,"DATA":{}})", "ok"},
      {R"({"format":"Kestrum.Settings","format_version":1,"data":{}})", format},
      {R"({"format":" kestrum.settings","format_version":1,"data":{}})", format},
      {R"({"format_version":1,"data":{}})", format},
      {R"({"format":"kestrum.settings","format_version":2,"data":{}})", version2},
      {R"({"format":"kestrum.settings","data":{}})",
       "422 不支持配置格式版本 0，当前支持 [1]，请使用兼容的配置或升级服务"},
      {R"({"format":"kestrum.settings","format_version":-1,"data":{}})",
       "422 不支持配置格式版本 -1，当前支持 [1]，请使用兼容的配置或升级服务"},
      {R"({"format":"kestrum.settings","format_version":"1","data":{}})",
       kSyntax + "format_version: expected an integer"},
      {R"({"format":"kestrum.settings","format_version":1})", noData},
      {R"({"format":"kestrum.settings","format_version":1,"data":null})", noData},
      {R"({"format":"kestrum.settings","format_version":1,"data": null })", noData},
      // The format and version are checked before the data.
      {R"({"format":"other","format_version":2})", format},
      {R"({"format":"kestrum.settings","format_version":2})", version2},
      {R"({"format":"kestrum.settings","format_version":1,"data":[]})",
       kSyntax + "data: expected an object"},
      {R"({"format":"kestrum.settings","format_version":1,"data":{"platforms":{}}})",
       kSyntax + "data.platforms: expected an array"},
      {R"({"format":"kestrum.settings","format_version":1,"data":{"models":[{"code":"m","name":"n","enabled":true,"colour":1}]}})",
       kSyntax + "data.models[0].colour: unknown member"},
      {R"({"format":"kestrum.settings","format_version":1,"data":{"section_tags":["a",2]}})",
       kSyntax + "data.section_tags[1]: expected a string"},
      {R"({"format":"kestrum.settings","format_version":1,"data":{},"extra":1})",
       kSyntax + "extra: unknown member"},
      {R"({"format":"kestrum.settings","format_version":1,"data":{}}{})",
       "422 配置只能包含一个 JSON 对象"},
  };
  // parseSettings also takes an already parsed JSON value, so the string_view names the text form
  // explicitly.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(parseSettings(std::string_view(c.input))), c.expected) << c.input;
  }
}

// A list given as null, like one left out, is read as empty. The parsed result carries the cleaned
// entries, so later users see the trimmed code and name rather than the file's text.
TEST(ParseSettings, EmptyDataHoldsNoItemsAndTheValueFormAgreesWithTheText) {
  auto parsed = parseSettings(std::string_view(R"({"format":"kestrum.settings","format_version":1,
      "data":{"platforms":null,"functional_domains":[{"code":" SYSTEM ","name":" 系统 ","enabled":false}]}})"));
  ASSERT_TRUE(parsed) << outcome(parsed);
  EXPECT_EQ(parsed->file.FormatVersion, 1);
  EXPECT_TRUE(parsed->data.Platforms.empty());
  ASSERT_EQ(parsed->data.Domains.size(), 1u);
  // Trimmed, sort order defaulted.
  EXPECT_EQ(parsed->data.Domains[0].Code, "SYSTEM");
  EXPECT_EQ(parsed->data.Domains[0].Name, "系统");
  EXPECT_EQ(parsed->data.Domains[0].SortOrder, 0);
  // false must survive as a stated value: an entry that leaves enabled out is refused, so the two
  // cannot be treated alike.
  EXPECT_EQ(parsed->data.Domains[0].Enabled, false);

  // The same envelope goes through the form that takes a parsed value. Comparing revisions checks
  // all six lists at once: an empty data object must equal a default settingsData.
  auto fromValue = parseSettings(json::parseJsonText(fileWith("{}")).value);
  ASSERT_TRUE(fromValue);
  EXPECT_EQ(settingsRevision(fromValue->data), settingsRevision(settingsData{}));
}

// Each case sends one list through the whole path from text to validation and expects the first
// refusal. The pattern applies to domain codes; a platform code may hold a hyphen or Chinese
// characters. Codes and names are trimmed before they are checked or compared.
TEST(ValidateSettings, EntryRulesInOrder) {
  const std::string domainPattern = "422 功能域编码应为 1 至 24 位大写字母或数字，并以字母开头";
  struct Case {
    std::string list;
    std::vector<std::string> items;
    std::string expected;
  };
  const Case cases[] = {
      {"functional_domains", {R"({"code":"SYSTEM","name":"系统","enabled":true})"}, "ok"},
      {"functional_domains", {R"({"code":" SYSTEM ","name":"系统","enabled":true})"}, "ok"},
      {"functional_domains", {R"({"code":"S","name":"单","enabled":true})"}, "ok"},
      {"functional_domains",
       {R"({"code":"A)" + repeat("9", 23) + R"(","name":"长","enabled":true})"},
       "ok"},
      {"functional_domains",
       {R"({"code":"A)" + repeat("9", 24) + R"(","name":"长","enabled":true})"},
       domainPattern},
      {"functional_domains", {R"({"code":"system","name":"系统","enabled":true})"}, domainPattern},
      {"functional_domains", {R"({"code":"1ABC","name":"系统","enabled":true})"}, domainPattern},
      {"functional_domains", {R"({"code":"SYS-1","name":"系统","enabled":true})"}, domainPattern},
      {"functional_domains", {R"({"code":"ＳＹＳ","name":"系统","enabled":true})"}, domainPattern},
      {"platforms", {R"({"code":"board-a1","name":"Board","enabled":true})"}, "ok"},
      {"platforms", {R"({"code":"平台甲","name":"Board","enabled":false})"}, "ok"},
      {"platforms",
       {R"({"code":"p","name":" ","enabled":true})"},
       "422 平台名称不能为空，且不能超过 80 个字符"},
      {"platforms", {R"({"code":"p","name":")" + repeat("名", 80) + R"(","enabled":true})"}, "ok"},
      {"platforms",
       {R"({"code":"p","name":")" + repeat("名", 81) + R"(","enabled":true})"},
       "422 平台名称不能为空，且不能超过 80 个字符"},
      // Trimmed before the length is counted.
      {"platforms",
       {R"({"code":"p","name":"  )" + repeat("名", 80) + R"(  ","enabled":true})"},
       "ok"},
      {"models",
       {R"({"code":"","name":"n","enabled":true})"},
       "422 机型编码不能为空，且不能超过 100 个字符"},
      {"models", {R"({"code":")" + repeat("c", 100) + R"(","name":"n","enabled":true})"}, "ok"},
      {"models",
       {R"({"code":")" + repeat("c", 101) + R"(","name":"n","enabled":true})"},
       "422 机型编码不能为空，且不能超过 100 个字符"},
      {"models", {R"({"code":"m","name":"n"})"}, "422 机型必须明确填写 enabled"},
      {"models", {R"({"code":"m","name":"n","enabled":null})"}, "422 机型必须明确填写 enabled"},
      {"requirement_types", {R"({"code":"t","name":"n","enabled":true,"sort_order":99999})"}, "ok"},
      {"requirement_types",
       {R"({"code":"t","name":"n","enabled":true,"sort_order":100000})"},
       "422 需求类型排序必须在 0 至 99999 之间"},
      {"requirement_types",
       {R"({"code":"t","name":"n","enabled":true,"sort_order":-1})"},
       "422 需求类型排序必须在 0 至 99999 之间"},
      // Rule order inside one entry: name, code, pattern, enabled, sort order.
      {"functional_domains",
       {R"({"code":"bad","name":"","sort_order":-1})"},
       "422 功能域名称不能为空，且不能超过 80 个字符"},
      {"functional_domains",
       {R"({"code":"","name":"n","sort_order":-1})"},
       "422 功能域编码不能为空，且不能超过 100 个字符"},
      {"functional_domains", {R"({"code":"bad","name":"n","sort_order":-1})"}, domainPattern},
      {"platforms", {R"({"code":"p","name":"n","sort_order":-1})"}, "422 平台必须明确填写 enabled"},
      // Duplicates: exact codes, names equal after normalisation.
      {"platforms",
       {R"({"code":"a","name":"Board A1","enabled":true})",
        R"({"code":"b","name":"board  a1","enabled":true})"},
       "422 平台中存在重复编码或同名项"},
      {"platforms",
       {R"({"code":"a","name":"Board A1","enabled":true})",
        R"({"code":"b","name":"ＢＯＡＲＤ　Ａ１","enabled":true})"},
       "422 平台中存在重复编码或同名项"},
      {"platforms",
       {R"({"code":"a","name":"甲","enabled":true})",
        R"({"code":" a","name":"乙","enabled":true})"},
       "422 平台中存在重复编码或同名项"},
      {"platforms",
       {R"({"code":"a","name":"甲","enabled":true})", R"({"code":"A","name":"乙","enabled":true})"},
       "ok"},
      // A later entry's own fault comes before its duplicate.
      {"platforms",
       {R"({"code":"a","name":"甲","enabled":true})", R"({"code":"a","name":"乙"})"},
       "422 平台必须明确填写 enabled"},
  };
  for (const auto& c : cases) {
    // The other five lists are absent and so empty, which means a refusal can come only from the
    // list under test.
    const std::string input = fileWith(listOf(c.list, c.items));
    EXPECT_EQ(outcome(parseSettings(std::string_view(input))), c.expected) << input;
  }
}

TEST(ValidateSettings, ListsAreCheckedInFileOrder) {
  // A fault in an earlier list wins over one in a later list, whatever the key order.
  const std::string input =
      fileWith(R"({"section_tags":[""],"models":[{"code":"m","name":"n"}],)"
               R"("platforms":[{"code":"p","name":"n","enabled":true,"sort_order":-5}]})");
  // Three lists are at fault here: an empty section tag, a model without enabled, and a platform
  // with sort order -5. Platforms come last in the text but first in checking order, so theirs is
  // the message.
  EXPECT_EQ(outcome(parseSettings(std::string_view(input))), "422 平台排序必须在 0 至 99999 之间");
}

// Duplicates are looked for within one kind of tag, after folding case and spaces, so "Alpha" and
// "alpha" may stand in different lists but not in the same one. A null tag is read as an empty
// string and refused by the length rule, not as a type error, whereas the number 2 in the parsing
// test above is one.
TEST(ValidateSettings, Tags) {
  struct Case {
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"requirement_tags":["Alpha"],"section_tags":["alpha"]})", "ok"},
      {R"({"requirement_tags":["Alpha"," alpha "]})", "422 同类标签不能重复"},
      {R"({"section_tags":["性能  测试","性能 测试"]})", "422 同类标签不能重复"},
      {R"({"requirement_tags":["  "]})", "422 标签不能为空，且不能超过 80 个字符"},
      {R"({"requirement_tags":[null]})", "422 标签不能为空，且不能超过 80 个字符"},
      {R"({"requirement_tags":[")" + repeat("签", 81) + R"("]})",
       "422 标签不能为空，且不能超过 80 个字符"},
      // Requirement tags are checked before section tags.
      {R"({"section_tags":[""],"requirement_tags":["a","A"]})", "422 同类标签不能重复"},
  };
  for (const auto& c : cases) {
    const std::string input = fileWith(c.data);
    EXPECT_EQ(outcome(parseSettings(std::string_view(input))), c.expected) << input;
  }
}

TEST(ValidateSettings, TheItemLimitCountsEveryListAndComesLast) {
  // 10,000 items spread over all six lists.
  auto build = [](size_t perDictList, size_t perTagList) {
    // The prefix is taken by value, so append changes a private copy and the result can be
    // returned directly.
    auto numbered = [](std::string prefix, size_t i) { return prefix.append(std::to_string(i)); };
    // Two thousand entries in each of four dictionary lists and one thousand in each of two tag
    // lists make 8,000 + 2,000 = 10,000 items.
    settingsData data;
    // The table holds pointers to the members of settingsData, so the lists are filled without
    // being named one by one.
    for (const auto& list : kSettingsDictLists) {
      // "C" and a number also satisfies the strict pattern for domain codes, so one entry shape
      // suits all the lists. The same codes recur from list to list, which is allowed because
      // duplicates are looked for within a list.
      for (size_t i = 0; i < perDictList; ++i) {
        (data.*(list.list)).push_back(settingDict{numbered("C", i), numbered("名称", i), 0, true});
      }
    }
    for (size_t i = 0; i < perTagList; ++i) {
      data.RequirementTags.push_back(numbered("标签", i));
      data.SectionTags.push_back(numbered("专项", i));
    }
    return data;
  };
  settingsData atLimit = build(2000, 1000);
  EXPECT_EQ(outcome(validateSettings(atLimit)), "ok");

  settingsData over = build(2000, 1000);
  // Item 10,001. The limit itself is allowed, as the case before shows, so one more is the
  // smallest excess.
  over.SectionTags.push_back("再一个");
  EXPECT_EQ(outcome(validateSettings(over)), "422 单份配置最多 10000 项");

  // Every other rule is checked first, even in the last entry of the last list.
  settingsData overAndBroken = build(2000, 1000);
  // build() has already made "专项0" as its first section tag, so this single addition both repeats
  // a tag and exceeds the limit. The duplicate must be the fault reported.
  overAndBroken.SectionTags.push_back("专项0");
  EXPECT_EQ(outcome(validateSettings(overAndBroken)), "422 同类标签不能重复");
}

TEST(SettingsRevision, DigestOfTheCanonicalText) {
  // Empty lists are still written out, in a fixed order, so even settings without items have a
  // definite revision.
  EXPECT_EQ(
      settingsRevision(settingsData{}),
      crypto::sha256Hex(R"({"functional_domains":[],"platforms":[],"models":[],)"
                        R"("requirement_types":[],"requirement_tags":[],"section_tags":[]})"));

  // Built directly and never validated, which is why a sort order of -3 and control characters can
  // be used to exercise the writer.
  settingsData data;
  data.Platforms.push_back(settingDict{"p\"1\\", "<a&b>\u2028\u2029\t\x01\x7f", -3, false});
  data.SectionTags.push_back(
      "bad\xff"
      "end");
  data.RequirementTags.push_back("中文");
  const std::string canonical =
      R"({"functional_domains":[],"platforms":[{"code":"p\"1\\","name":)"
      R"("\u003ca\u0026b\u003e\u2028\u2029\t\u0001)"
      "\x7f"
      R"(","sort_order":-3,"enabled":false}],"models":[],"requirement_types":[],)"
      R"("requirement_tags":["中文"],"section_tags":["bad\ufffdend"]})";
  EXPECT_EQ(settingsRevision(data), crypto::sha256Hex(canonical));
  // SHA-256 gives 32 bytes, written as two hex digits each.
  EXPECT_EQ(settingsRevision(data).size(), 64u);
}

// The time is passed in as finished text, so the expected name does not depend on the clock or the
// time zone of the machine.
TEST(SettingsFileName, AttachmentWithTheVersionAndLocalTime) {
  EXPECT_EQ(settingsFileDisposition("20260105-143012"),
            "attachment; filename=\"kestrum-settings-v1-20260105-143012.json\"");
}

// The local data as files see it, read from a real database.
class LoadSettingsTest : public ::testing::Test {
 protected:
  // Closes every opened App even when a test stopped early at a fatal assertion. The results are
  // dropped, since the checks are over by then.
  void TearDown() override {
    for (auto& app : apps_) (void)app->Close();
  }
  // The fixture keeps ownership and hands out a plain pointer. It stays valid when more apps are
  // opened, because a growing vector moves the unique_ptrs and not the Apps they hold. A failed
  // open gives a test failure and nullptr, so callers check the pointer before using it.
  App* open(const std::string& name) {
    // Each name is its own path under the temporary directory, which keeps the data of "a" and "b"
    // apart.
    auto opened = App::Open(Config{dir_.path() + "/" + name, "", 0, 0, 0}, logger_);
    EXPECT_TRUE(opened) << opened.error().text();
    if (!opened) return nullptr;
    apps_.push_back(std::move(opened).value());
    return apps_.back().get();
  }
  // A failed assertion here returns from exec alone; the calling test is marked as failed but
  // carries on.
  static void exec(App& app, const std::string& sql) {
    auto conn = app.db().acquire();
    auto st = conn->execScript(sql);
    ASSERT_TRUE(st) << st.error().text();
  }
  static settingsData load(App& app) {
    auto conn = app.db().acquire();
    // Held until the function returns, so everything loadSettings reads falls inside one
    // transaction. It is declared after the connection and therefore ends before the connection is
    // released.
    auto tx = db::Transaction::begin(*conn);
    EXPECT_TRUE(tx);
    // Null means there is no request to watch; the last test passes a real flag.
    auto data = loadSettings(nullptr, *conn);
    EXPECT_TRUE(data) << data.error().text();
    // After a failed load the test goes on with empty settings, the failure being recorded
    // already.
    return data ? std::move(data).value() : settingsData{};
  }

  // Members are destroyed in reverse order: the apps first, then the logger they were opened with,
  // then the directory that holds their files. Keep apps_ last.
  testing_support::TempDir dir_;
  Logger logger_;
  std::vector<std::unique_ptr<App>> apps_;
};

// Both databases receive the same rows in different insertion order. If that order reached the
// loaded lists, equal settings would give different revisions.
TEST_F(LoadSettingsTest, OrderAndRevisionDoNotDependOnRowIdsOrWriteOrder) {
  auto a = open("a");
  auto b = open("b");
  ASSERT_TRUE(a && b);
  // Sort orders are chosen to disagree with the codes: by sort_order the platforms would come out
  // as B, b, a, but by the bytes of their codes they are B (0x42), a (0x61), b (0x62). The
  // expectations below thus show which key is used.
  exec(*a,
       "INSERT INTO platforms(code,name,normalized_name,sort_order,enabled) VALUES"
       "('b','乙','乙',2,1),('B','丙','丙',1,0),('a','甲','甲',3,1);"
       "INSERT INTO tags(namespace,name,normalized_name) VALUES"
       "('section','Zeta','zeta'),('requirement','beta','beta'),('section','Alpha','alpha');");
  exec(*b,
       "INSERT INTO tags(namespace,name,normalized_name) VALUES"
       "('section','Alpha','alpha'),('section','Zeta','zeta'),('requirement','beta','beta');"
       "INSERT INTO platforms(code,name,normalized_name,sort_order,enabled) VALUES"
       "('a','甲','甲',3,1),('B','丙','丙',1,0),('b','乙','乙',2,1);");
  settingsData da = load(*a);
  ASSERT_EQ(da.Platforms.size(), 3u);
  // Byte order of codes: capitals first.
  EXPECT_EQ(da.Platforms[0].Code, "B");
  EXPECT_EQ(da.Platforms[0].Enabled, false);
  EXPECT_EQ(da.Platforms[1].Code, "a");
  EXPECT_EQ(da.Platforms[2].Code, "b");
  EXPECT_EQ(da.SectionTags, (std::vector<std::string>{"Alpha", "Zeta"}));
  EXPECT_EQ(da.RequirementTags, (std::vector<std::string>{"beta"}));
  // The inserts touch platforms and tags alone, so these two domains and three types are what a
  // newly opened database already contains.
  EXPECT_EQ(da.Domains.size(), 2u);
  EXPECT_EQ(da.Types.size(), 3u);
  EXPECT_EQ(settingsRevision(da), settingsRevision(load(*b)));

  // Each kind of change moves the revision.
  const std::string before = settingsRevision(da);
  // The changes add up, each applied to the result of those before it. The models table gets its
  // first row in the last statement, so the earlier update on it finds nothing to change.
  const char* changes[] = {
      "UPDATE platforms SET sort_order=9 WHERE code='a'",
      "UPDATE platforms SET enabled=0 WHERE code='a'",
      "UPDATE platforms SET name='甲2' WHERE code='a'",
      "UPDATE models SET code=code",  // no rows: no change
      "UPDATE tags SET name='ALPHA' WHERE name='Alpha'",
      "INSERT INTO models(code,name,normalized_name) VALUES('m','机','机')",
  };
  std::string last = before;
  for (const char* sql : changes) {
    exec(*a, sql);
    std::string now = settingsRevision(load(*a));
    // The statement without effect is recognised by its text, so "code=code" must not occur in a
    // change that is expected to move the revision.
    if (std::string(sql).find("code=code") != std::string::npos) {
      EXPECT_EQ(now, last) << sql;
    } else {
      EXPECT_NE(now, last) << sql;
    }
    // Each step is compared with the state just before it, not with the start; otherwise one early
    // change would hide later ones that had no effect.
    last = now;
  }
}

TEST_F(LoadSettingsTest, StopsWhenTheRequestIsGone) {
  auto app = open("c");
  ASSERT_TRUE(app);
  // Set before the call, so the load must notice the flag without anything else having to happen
  // first.
  std::atomic<bool> gone{true};
  auto conn = app->db().acquire();
  auto data = loadSettings(&gone, *conn);
  ASSERT_FALSE(data);
  // Stopping is not a refusal meant for the API caller; outcome() would print it as a "failure".
  EXPECT_FALSE(data.error().isApi());
  // With the flag cleared, the same connection must load normally, so an abandoned read leaves
  // nothing behind that blocks the next one.
  gone = false;
  EXPECT_TRUE(loadSettings(&gone, *conn));
}

}  // namespace
}  // namespace vantrel::app
