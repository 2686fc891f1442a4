// The req commands: against the real service for the main paths, refusals and revisions, and
// against the fake server for result sets that move while --all walks them.
#include <filesystem>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "base/json_layout.h"
#include "client/fake_server.h"
#include "client/kestrumctl_run.h"
#include "support/http_client.h"
#include "support/shared_service.h"

namespace testing_support {
namespace {

namespace bj = boost::json;

// Runs kestrumctl with req arguments and checks its exit code, stdout and stderr. The fixture's
// tests work on the shared real service: run() puts the server arguments in front, and ok() builds
// on it for commands that must succeed, giving parsed JSON to assert on. Their steps depend on
// order, because an accepted edit raises the requirement's version and the next command must name
// that new number. The RequirementWalk tests need no real service; a FakeServer hands out scripted
// pages by page number, so that totals, IDs and bytes can be made to misbehave in the middle of a
// walk.
class RequirementCommands : public SharedServiceTest {
 protected:
  // Takes the arguments by value because the server arguments are inserted into them; stdinText is
  // what a command given "--file -" reads.
  static RunResult run(std::vector<std::string> args, std::string stdinText = "") {
    // The server goes first, so that a test's "--" does not swallow it.
    auto server = serverArgs(port());
    args.insert(args.begin(), server.begin(), server.end());
    return kestrumctl(ClientRun{std::move(args), {}, std::move(stdinText)});
  }
  // Runs a command that must succeed and gives its JSON output.
  static bj::value ok(std::vector<std::string> args, std::string stdinText = "") {
    // Added at the end, so a caller must not pass "--" in args: behind it, this would count as a
    // positional argument. Tests that need "--" call run() instead.
    args.push_back("--json");
    const RunResult r = run(args, std::move(stdinText));
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that gives one back.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A failed command gives a JSON null instead of parsing an empty or partial stdout. Callers
    // therefore assert is_object() before at(), which throws on a null.
    return r.exitCode == 0 ? bj::parse(r.out) : bj::value();
  }
  // Asks the service for its date instead of reading the local clock, so the check of
  // registered_on does not depend on the test process's time zone.
  static std::string today() {
    return std::string(
        bj::parse(httpRequest(port(), "GET", "/api/v1/config").body).at("today").as_string());
  }
};

// Follows one requirement through its versions: created as 1, renamed to 2, described anew to 3,
// switched off to 4. Two commands with a stale number are mixed in and must leave the count where
// it was.
TEST_F(RequirementCommands, CreateReadUpdateAndSwitchAThroughItsCode) {
  // Dictionary entries are given the way a person would write them: the domain code in lower case,
  // the type as a path of names, and the platforms as the single word for all of them.
  const std::string file =
      R"({"domain":"system","type":"功能/可靠性","name":"时钟同步","platforms":["所有"],)"
      R"("description":"<p>默认描述</p>","tags":["时间"]})";
  // The "-" after --file makes the command read the JSON from stdin. The request ID k1 is what
  // lets the retry below be recognised.
  const bj::value created = ok({"req", "create", "--file", "-", "--request-id", "k1"}, file);
  ASSERT_TRUE(created.is_object());
  const std::string code(created.at("requirement_code").as_string());
  // Only the prefix is compared, seven characters with the dash; the number behind it is left
  // open.
  EXPECT_EQ(code.substr(0, 7), "SYSTEM-");
  // The input held no IDs, so this and the next check show that the names were resolved to
  // dictionary IDs.
  EXPECT_EQ(created.at("domain_id").as_int64(), 1);
  EXPECT_EQ(created.at("type_id").as_int64(), 1);
  EXPECT_EQ(created.at("status").as_string(), "active");
  EXPECT_EQ(created.at("platform_scope").as_string(), "all");
  EXPECT_EQ(created.at("registered_on").as_string(), today());
  const int64_t id = created.at("id").as_int64();

  // A retry with the same key and content answers the first requirement.
  EXPECT_EQ(ok({"req", "create", "--file", "-", "--request-id", "k1"}, file).at("id").as_int64(),
            id);
  // By code in any case, and by ID.
  std::string lower = code;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ok({"req", "get", lower}).at("id").as_int64(), id);
  EXPECT_EQ(ok({"req", "get", std::to_string(id)}).at("requirement_code").as_string(), code);

  // A patch: only the name changes; sections, tags and scopes stay.
  const bj::value renamed =
      ok({"req", "update", code, "--file", "-", "--expected-version", "1"}, R"({"name":"新名称"})");
  ASSERT_TRUE(renamed.is_object());
  EXPECT_EQ(renamed.at("name").as_string(), "新名称");
  EXPECT_EQ(renamed.at("version").as_int64(), 2);
  // Compared whole with the answer of the create, so a patch that dropped or reset a field it did
  // not mention would show here.
  EXPECT_EQ(renamed.at("tags"), created.at("tags"));
  EXPECT_EQ(renamed.at("sections"), created.at("sections"));

  // A stale version is refused by the client before anything is sent.
  const RunResult stale =
      run({"req", "update", code, "--file", "-", "--expected-version", "1", "--json"},
          R"({"name":"再改"})");
  EXPECT_EQ(stale.exitCode, 5);
  // With --json an error is one JSON line on stderr. This one has no http_status, unlike refusals
  // that come from the service, which fits a conflict the client found itself.
  EXPECT_EQ(stale.err,
            "{\"exit_code\":5,\"code\":\"conflict\",\"message\":"
            "\"需求已更新，请重新读取并比对修订号\"}\n");
  // Reads the requirement again: still version 2, so the refused update changed nothing.
  EXPECT_EQ(ok({"req", "get", code}).at("version").as_int64(), 2);

  // A description replaces the default section's HTML only.
  const bj::value described = ok({"req", "update", std::to_string(id), "--file", "-"},
                                 R"({"version":2,"description":"<p>新描述</p>"})");
  ASSERT_TRUE(described.is_object());
  // The expected version came from the file's own version field here, with no --expected-version
  // option. Naming 2 was right, so the update makes 3.
  EXPECT_EQ(described.at("version").as_int64(), 3);
  const auto& sections = described.at("sections").as_array();
  // Fatal, because the next line indexes the first section.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].at("content_html").as_string(), "<p>新描述</p>");
  EXPECT_EQ(described.at("name").as_string(), "新名称");

  const bj::value switched =
      ok({"req", "status", code, "--status", "inactive", "--expected-version", "3"});
  ASSERT_TRUE(switched.is_object());
  EXPECT_EQ(switched.at("status").as_string(), "inactive");
  // The switch above used up version 3 and made 4, so repeating 3 is a conflict even though the
  // requested status differs from the current one.
  const RunResult staleStatus =
      run({"req", "status", code, "--status", "active", "--expected-version", "3"});
  EXPECT_EQ(staleStatus.exitCode, 5) << staleStatus.err;
}

TEST_F(RequirementCommands, ListsFilterByNamesAndWalkEveryPage) {
  // The request ID must differ in each round. With one shared key the later creates would count as
  // retries, or as conflicting ones, and the total below would not be 5.
  for (int i = 0; i < 5; ++i) {
    ok({"req", "create", "--file", "-", "--request-id", "walk" + std::to_string(i)},
       R"({"domain":"TIMESYNC","type":"PRODUCTION_TEST","description":"<p>x</p>","name":"分页 )" +
           std::to_string(i) + R"("})");
  }
  // One page: total counts all matches while items holds only the page, so 5 against 2.
  const bj::value page = ok({"req", "list", "--domain", "timesync", "--page-size", "2"});
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page.at("total").as_int64(), 5);
  EXPECT_EQ(page.at("items").as_array().size(), 2u);

  // The same domain, now by its name instead of its code. Five items at two a page take three
  // pages of 2, 2 and 1, joined into one list.
  const bj::value all = ok({"req", "list", "--domain", "时间同步", "--all", "--page-size", "2"});
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all.at("all").as_bool(), true);
  EXPECT_EQ(all.at("total").as_int64(), 5);
  EXPECT_EQ(all.at("items").as_array().size(), 5u);
  // A walk that finds nothing still prints a complete document, so a script can read items and
  // total without a special case. The members come in a fixed order, which lets the text be
  // compared as it stands.
  const RunResult none = run({"req", "list", "--keyword", "没有这个", "--all", "--json"});
  EXPECT_EQ(none.out, "{\"all\":true,\"items\":[],\"total\":0}\n");

  TempDir dir;
  const std::string xlsx = dir.path() + "/out.xlsx";
  const RunResult exported = run({"req", "export", "--domain", "TIMESYNC", "--output", xlsx});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // An xlsx file is a ZIP archive, and those begin with the letters PK; the check tells a workbook
  // from an error body saved under that name.
  EXPECT_EQ(readFile(xlsx).substr(0, 2), "PK");
}

TEST_F(RequirementCommands, RefusalsComeBeforeAnyChange) {
  // The new domain's name, "system", equals the code SYSTEM of an existing domain when case is
  // ignored. That makes "--domain SYSTEM" match two entries, which the ambiguity case in the table
  // relies on.
  ASSERT_EQ(httpRequest(port(), "POST", "/api/v1/functional-domains",
                        R"({"code":"OTHER","name":"system","sort_order":30,"enabled":true})")
                .status,
            200);
  // The message is given without the prefix and newline that the loop adds. Some cases hold two
  // mistakes or name requirement 1 without creating it; the expected text then also fixes which
  // check speaks first. For instance, a file with version 4 and the option "04" is reported as a
  // mismatch, not as a missing requirement.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"req"}, "", "需要 req 子命令，请运行 kestrumctl req --help"},
      {{"req", "delete"}, "", "未知 req 子命令：delete"},
      {{"req", "list", "x"}, "", "查询不接受位置参数"},
      {{"req", "get", "0"}, "", "需求 ID 必须大于 0"},
      {{"req", "get", "--", "-3"}, "", "需求 ID 必须大于 0"},
      {{"req", "get", "a/b"}, "", "需求标识必须是内部 ID 或完整编号，例如 SYSTEM-0001"},
      {{"req", "get"}, "", "用法：kestrumctl req get ID|CODE"},
      {{"req", "list", "--domain", "SYSTEM"}, "", "名称或编码有歧义，请使用内部 ID：SYSTEM"},
      {{"req", "list", "--domain", "NOPE"}, "", "未找到字典项：NOPE"},
      {{"req", "list", "--tag", "无此标签"}, "", "未找到标签：无此标签"},
      {{"req", "list", "--page-size", "101"}, "", "每页最多 100 条"},
      {{"req", "list", "--page", "0"}, "", "--page 应为正整数"},
      {{"req", "list", "--all", "--page", "2"}, "", "--all 不能与 --page 同时使用"},
      {{"req", "list", "--keyword", "a", "--keyword", "b"}, "", "选项不能重复：--keyword"},
      {{"req", "get", "1", "--all"}, "", "此命令不支持 --all"},
      {{"req", "status", "1", "--status", "active"},
       "",
       "更新必须指定 --expected-version N，或在文件中提供正整数 version"},
      {{"req", "status", "1", "--status", "on", "--expected-version", "1"},
       "",
       "状态应为 active 或 inactive"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"foo":1})",
       "输入包含不支持的字段：foo"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"domain":"TIMESYNC","domain_id":1})",
       "domain 和 domain_id 不能同时提供"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"domain":""})",
       "domain 必须为名称或编码字符串"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"platforms":["所有","X"]})",
       "所有与具体项不能同时选择"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"platforms":null})",
       "platforms 必须是名称数组"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"model_ids":[1.5]})",
       "model_ids 必须是 ID 数组"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"description":"x","sections":[]})",
       "description 和 sections 不能同时提供"},
      {{"req", "create", "--file", "-", "--request-id", "k"},
       R"({"description":1})",
       "description 必须为 HTML 字符串"},
      {{"req", "create", "--file", "-", "--request-id", "k2"},
       R"({"submission_key":"k1"})",
       "--request-id 与文件 submission_key 不一致"},
      {{"req", "create", "--file", "-"},
       R"({"name":"x"})",
       "新建需要 --request-id KEY 或文件 submission_key；重试时使用相同键和内容"},
      {{"req", "update", "1", "--file", "-"},
       R"({"submission_key":"k"})",
       "更新文件不需要 submission_key"},
      {{"req", "update", "1", "--file", "-"}, R"({"version":"4"})", "version 必须为正整数"},
      {{"req", "update", "1", "--file", "-", "--expected-version", "04"},
       R"({"version":4})",
       "--expected-version 与文件 version 不一致"},
      {{"req", "update", "1", "--file", "-"},
       R"({"name":"x"})",
       "更新必须指定 --expected-version N，或在文件中提供正整数 version"},
      {{"req", "create", "x", "--file", "-"},
       "{}",
       "用法：req create --file FILE --request-id KEY；req update ID|CODE --file FILE "
       "--expected-version N"},
      {{"req", "export", "--domain", "NOPE", "--output", "-"}, "", "未找到字典项：NOPE"},
      {{"req", "export"}, "", "二进制下载必须指定 --output FILE，以保持 stdout 可解析"},
  };
  // Taken after the domain was added and before the first case, so that only the commands under
  // test could make the later listing differ. It covers the first 100 requirements.
  const std::string before = httpRequest(port(), "GET", "/api/v1/requirements?page_size=100").body;
  for (const auto& c : cases) {
    const RunResult r = run(c.args, c.input);
    // Exit code 2 stands for bad arguments or input, apart from 4 and 5, which the other tests
    // expect for service refusals and conflicts.
    EXPECT_EQ(r.exitCode, 2) << c.message;
    // Without --json the error is a plain line with a prefix. Comparing all of stderr also rules
    // out extra output.
    EXPECT_EQ(r.err, "错误：" + c.message + "\n");
  }
  EXPECT_EQ(httpRequest(port(), "GET", "/api/v1/requirements?page_size=100").body, before);
}

// Splits at newlines and drops what follows the last one: "a\nb\n" gives a and b, but "a\nb" gives
// only a. Output that lacks its final newline thus comes out one line short.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The condition both searches and stores the position, so the body and the step can use nl; the
  // loop ends when no newline is left.
  for (size_t nl; (nl = text.find('\n', pos)) != text.npos; pos = nl + 1) {
    out.push_back(text.substr(pos, nl - pos));
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test must come first: both sizes are unsigned, so for a longer suffix the subtraction
  // would wrap round to a huge position.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The revision commands end to end: a requirement created, edited and switched off, its
// history listed, two versions compared line by line, and the first version brought back.
TEST_F(RequirementCommands, HistoryListsComparesAndRestoresRevisions) {
  // Version 1 has four paragraphs, one tag and a short name. The expected summaries and diff below
  // are written against exactly this content.
  const bj::value created = ok({"req", "create", "--file", "-", "--request-id", "history-1"},
                               R"({"domain_id":1,"type":"功能/可靠性","name":"时钟同步",)"
                               R"("platforms":["所有"],"tags":["时间"],"description":)"
                               R"("<p>主时钟每秒发送同步报文。</p><p>偏差不超过 1 ms。</p>)"
                               R"(<p>失败时告警。</p><p>告警写入日志。</p>"})");
  ASSERT_TRUE(created.is_object());
  const std::string code(created.at("requirement_code").as_string());
  const std::string id = std::to_string(created.at("id").as_int64());
  // Version 2 changes the name, adds one tag and rewrites only the second paragraph, which the
  // history sums up as the name, tags +1 and an edited default description.
  ok({"req", "update", code, "--file", "-", "--expected-version", "1"},
     R"({"name":"时钟同步精度","tags":["时间","精度"],"description":)"
     R"("<p>主时钟每秒发送同步报文。</p><p>偏差不超过 0.5 ms，持续监测。</p>)"
     R"(<p>失败时告警。</p><p>告警写入日志。</p>"})");
  ok({"req", "status", code, "--status", "inactive", "--expected-version", "2"});

  // Newest first, each row ending with its summary; the times depend on the run.
  const RunResult history = run({"req", "history", code});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const auto rows = linesOf(history.out);
  // Five lines: the header, three revisions and the closing count.
  ASSERT_EQ(rows.size(), 5u) << history.out;
  // substr counts bytes, not characters: the two Chinese characters take three bytes each in
  // UTF-8, and two spaces of padding make 8.
  EXPECT_EQ(rows[0].substr(0, 8), "版本  ");
  const std::pair<std::string, std::string> expected[] = {
      {"v3 ", "状态变更  状态 active→inactive"},
      {"v2 ", "保存      名称; 标签 +1; 默认描述已修改"},
      {"v1 ", "创建      —"},
  };
  // The row index is one ahead because rows[0] is the header. Checking the start and the end of a
  // row leaves out the time in between.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i + 1].substr(0, 3), expected[i].first) << rows[i + 1];
    EXPECT_TRUE(endsWith(rows[i + 1], expected[i].second)) << rows[i + 1];
  }
  EXPECT_EQ(rows[4], "共 3 条修订，第 1 页，每页 20 条");
  // The same history by internal ID and in pages of two: the total stays 3 while two rows are
  // returned.
  const bj::value listed = ok({"req", "history", id, "--page-size", "2"});
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed.at("total").as_int64(), 3);
  EXPECT_EQ(listed.at("items").as_array().size(), 2u);

  // With the second version left out, the comparison runs up to the current one, here 3.
  const RunResult diff = run({"req", "diff", code, "1"});
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  // A paragraph becomes one line of the diff, hence 4 lines on both sides of the hunk header.
  // Unchanged lines keep a leading space, as the first tag does, and only the second paragraph
  // shows as removed and added.
  EXPECT_EQ(diff.out, "需求 " + id +
                          "：v1 → v3\n"
                          "--- 名称 (v1)\n+++ 名称 (v3)\n-时钟同步\n+时钟同步精度\n"
                          "--- 状态 (v1)\n+++ 状态 (v3)\n-active\n+inactive\n"
                          "--- 标签 (v1)\n+++ 标签 (v3)\n 时间\n+精度\n"
                          "## 默认描述：已修改（内容）\n"
                          "--- 默认描述 (v1)\n+++ 默认描述 (v3)\n"
                          "@@ -1,4 +1,4 @@\n"
                          " 主时钟每秒发送同步报文。\n"
                          "-偏差不超过 1 ms。\n"
                          "+偏差不超过 0.5 ms，持续监测。\n"
                          " 失败时告警。\n"
                          " 告警写入日志。\n");
  // Versions may be given newest first. Between 3 and 2 only the status differs, so one field is
  // listed.
  const bj::value structured = ok({"req", "diff", id, "3", "2"});
  ASSERT_TRUE(structured.is_object());
  EXPECT_EQ(structured.at("fields").as_array().size(), 1u);

  // Bringing version 1 back makes version 4 read as version 1 did.
  const RunResult stale = run({"req", "restore", code, "1", "--expected-version", "2"});
  // The requirement is at version 3, so naming 2 is a conflict, although revision 1 does exist.
  EXPECT_EQ(stale.exitCode, 5) << stale.err;
  // Here the expected version is right and only the revision is unknown, so the exit code is that
  // of a missing thing, 4, and not a conflict.
  const RunResult missing = run({"req", "restore", code, "99", "--expected-version", "3"});
  EXPECT_EQ(missing.exitCode, 4) << missing.err;
  // Uses run() and not ok(), because stderr has to be looked at as well.
  const RunResult restored =
      run({"req", "restore", code, "1", "--expected-version", "3", "--json"});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  // No documents were attached, so there must be no warning about documents left behind.
  EXPECT_EQ(restored.err, "");
  const bj::value answer = bj::parse(restored.out);
  // A restore goes forward: it adds version 4 with the old content instead of winding the count
  // back to 1.
  EXPECT_EQ(answer.at("version").as_int64(), 4);
  EXPECT_EQ(answer.at("restored_from").as_int64(), 1);

  const bj::value first = ok({"req", "get", code, "--revision", "1"});
  const bj::value now = ok({"req", "get", id});
  ASSERT_TRUE(first.is_object() && now.is_object());
  EXPECT_EQ(first.at("version").as_int64(), 1);
  EXPECT_EQ(now.at("version").as_int64(), 4);
  // Only the content is compared; the version numbers must differ, 4 against 1.
  for (const char* key : {"name", "status", "tags", "sections", "platform_scope", "documents"}) {
    EXPECT_EQ(now.at(key), first.at(key)) << key;
  }
  const RunResult same = run({"req", "diff", code, "1", "4"});
  EXPECT_EQ(same.out, "需求 " + id + "：v1 → v4\n无差异\n");
  // With one row to the page only the newest revision is listed, so the text found must belong to
  // version 4.
  const RunResult latest = run({"req", "history", code, "--page-size", "1"});
  EXPECT_NE(latest.out.find("恢复自版本 1"), std::string::npos) << latest.out;
}

TEST(RequirementWalk, AResultSetThatMovesEndsTheWalk) {
  // Builds an item in compact form with its members in the order the expected output repeats.
  auto item = [](int id) { return "{\"id\":" + std::to_string(id) + ",\"name\":\"r\"}"; };
  struct Case {
    std::string name;
    std::vector<std::string> pages;  // page 1, 2, ...
    int exit;
    // The whole of stderr without its newline; empty for the case that succeeds.
    std::string error;
  } cases[] = {
      {"total changes",
       {"{\"items\":[" + item(1) + "," + item(2) + "],\"total\":3}",
        "{\"items\":[" + item(3) + "],\"total\":4}"},
       5,
       R"({"exit_code":5,"code":"pagination_changed","message":"查询期间需求数量变化，请重新查询"})"},
      {"an ID seen twice",
       {"{\"items\":[" + item(1) + "," + item(2) + "],\"total\":3}",
        "{\"items\":[" + item(2) + "],\"total\":3}"},
       5,
       R"({"exit_code":5,"code":"pagination_changed","message":"需求在分页间发生移动，请重新查询"})"},
      {"an empty page before the total",
       {"{\"items\":[" + item(1) + "," + item(2) + "],\"total\":3}", "{\"items\":[],\"total\":3}"},
       1,
       R"({"exit_code":1,"code":"response","message":"服务分页结果不完整"})"},
      {"complete",
       {"{\"items\":[" + item(1) + "," + item(2) + "],\"total\":3,\"page\":1}",
        "{\"items\":[" + item(3) + "],\"total\":3}"},
       0,
       ""},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const FakeRequest& req, int fd) {
      // The search finds the page number and not the page size, because "page_size=" does not
      // contain "page=". The 5 is the length of that text, and stoul stops at the following "&".
      const size_t at = req.target.find("page=");
      const size_t page = std::stoul(req.target.substr(at + 5));
      FakeServer::send(fd, FakeServer::response(
                               200, page <= c.pages.size() ? c.pages[page - 1] : "{\"items\":[]}"));
    });
    const RunResult r = kestrumctl({"req", "list", "--all", "--page-size", "2", "--json",
                                    "--status", "active", "--server", server.url()});
    EXPECT_EQ(r.exitCode, c.exit) << c.name;
    if (c.exit != 0) {
      EXPECT_EQ(r.err, c.error + "\n") << c.name;
      // Page 1 was sound in the failing cases too, yet nothing of it may be printed: a reader of
      // stdout gets the full result or none.
      EXPECT_EQ(r.out, "");
    } else {
      // The items come in page order under one total. The extra "page" member of the first answer
      // is not carried over.
      EXPECT_EQ(r.out, "{\"all\":true,\"items\":[" + item(1) + "," + item(2) + "," + item(3) +
                           "],\"total\":3}\n");
      // Two items and then one reach the total of 3, so no third page is asked for. This must be
      // counted before the second run below, which adds its own requests to the same server.
      ASSERT_EQ(server.requests().size(), 2u);
      // The indented form lays the items out at their depth.
      const RunResult indented =
          kestrumctl({"req", "list", "--all", "--page-size", "2", "--server", server.url()});
      // Spells out the expected indentation by hand: items sit four spaces deep, their members
      // six, with a comma before all but the first.
      std::string items;
      for (int id : {1, 2, 3}) {
        items += std::string(id == 1 ? "" : ",") + "\n    {\n      \"id\": " + std::to_string(id) +
                 ",\n      \"name\": \"r\"\n    }";
      }
      EXPECT_EQ(indented.out,
                "{\n  \"all\": true,\n  \"items\": [" + items + "\n  ],\n  \"total\": 3\n}\n");
      // Index 0 is still the first run's request, the one with --status. The filter follows the
      // paging parameters.
      EXPECT_EQ(server.requests()[0].target,
                "/api/v1/requirements?page=1&page_size=2&status=active");
    }
  }
}

// Pages from a fake server that a walk must refuse, each after its first page was fine.
TEST(RequirementWalk, PagesOfAnotherShapeAreRefused) {
  // 22 MiB of text an item: two pages come to 44 MiB and pass, the third brings 66 MiB and crosses
  // the limit of 64.
  const std::string big(22 << 20, 'x');
  auto bigItem = [&](int id) {
    return "{\"id\":" + std::to_string(id) + ",\"name\":\"" + big + "\"}";
  };
  // An empty second page marks the size case, where the bodies are generated. The others end with
  // code 1 for an invalid answer, while the size limit ends with 2, since the user can narrow the
  // filter.
  struct Case {
    std::string name;
    std::string second;  // page 2; page 1 is {"items":[{"id":1}],"total":3}
    int exit;
    std::string message;
  } cases[] = {
      {"not an object", "[]", 1, "服务返回无效 JSON：expected an object"},
      {"items not an array", R"({"items":{"id":2},"total":3})", 1, "服务返回无效 JSON：items"},
      {"total not an integer", R"({"items":[{"id":2}],"total":"3"})", 1,
       "服务返回无效 JSON：total"},
      {"an item without an id", R"({"items":[{"ids":2}],"total":3})", 1, "服务返回无效 JSON：id"},
      {"an id that is not an integer", R"({"items":[{"id":2.0}],"total":3})", 1,
       "服务返回无效 JSON：id"},
      {"an id only in a nested object", R"({"items":[{"doc":{"id":2}}],"total":3})", 1,
       "服务返回无效 JSON：id"},
      {"not JSON", R"({"items":[{"id":2}],"total":3)", 1,
       "服务返回无效 JSON：unexpected end of JSON input"},
      {"more than 64 MiB of items over the pages", "", 2,
       "全部查询结果超过 64 MiB，请缩小筛选范围"},
  };
  for (const auto& c : cases) {
    const bool bound = c.second.empty();
    FakeServer server([&](const FakeRequest& req, int fd) {
      const size_t page = std::stoul(req.target.substr(req.target.find("page=") + 5));
      std::string body;
      if (bound) {
        // The page number serves as the ID, so the check for repeated IDs stays quiet, and a total
        // of 5 keeps the walk asking after the third page.
        body = "{\"items\":[" + bigItem(static_cast<int>(page)) + "],\"total\":5}";
      } else {
        body = page == 1 ? R"({"items":[{"id":1}],"total":3})" : c.second;
      }
      FakeServer::send(fd, FakeServer::response(200, body));
    });
    const RunResult r = kestrumctl(
        {"req", "list", "--all", "--page-size", "1", "--json", "--server", server.url()});
    EXPECT_EQ(r.exitCode, c.exit) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // Searched for and not compared whole, because with --json the message sits inside an error
    // object.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // The walk must stop at the page that breaks it: the second for a wrong shape, the third for
    // the size limit.
    EXPECT_EQ(server.requests().size(), bound ? 3u : 2u) << c.name;
  }
}

// Items are printed with their own bytes: strings, escapes, numbers and nesting as the service
// sent them, only the white space between tokens laid out anew.
TEST(RequirementWalk, ItemsKeepTheirBytes) {
  const std::vector<std::string> items = {
      R"({"id":1,"name":"]},{\"id\":2}","big":1e400,"n":123456789012345678901234567890})",
      "{ \"id\" : 2 ,\n \"sections\" : [ { \"id\" : 9, \"html\" : \"<p>a  b</p>\" } ] }",
      R"({"id":3,"s":"\u003c\u0026\\\"基准 ≤ 1 ms","e":{},"a":[],"deep":[[[{"x":[null,true]}]]]})",
      R"({"i\u0064":4,"id":4})",
  };
  // The second page puts total before items and adds white space, so neither member order nor
  // spacing may matter.
  const std::vector<std::string> pages = {
      "{\"items\":[" + items[0] + " , " + items[1] + "],\"total\":4}",
      "{ \"total\" : 4 , \"items\" : [\n" + items[2] + ",\n" + items[3] + "\n] }",
  };
  FakeServer server([&](const FakeRequest& req, int fd) {
    const size_t page = std::stoul(req.target.substr(req.target.find("page=") + 5));
    FakeServer::send(fd, FakeServer::response(200, pages.at(page - 1)));
  });
  // The raw items are joined unchanged, so any rewriting of a number or an escape by the client
  // shows as a difference.
  std::string document = "{\"all\":true,\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) document += (i ? "," : "") + items[i];
  document += "],\"total\":4}";
  // An empty unit gives the compact form and two spaces the indented one; the indentation itself
  // is pinned by the hand-written text in the test of moving result sets.
  for (const std::string_view unit : {"", "  "}) {
    std::string expected;
    vantrel::json::layout(document, unit, [&](std::string_view piece) {
      expected.append(piece);
      return true;
    });
    std::vector<std::string> args = {"req", "list",     "--all",     "--page-size",
                                     "2",   "--server", server.url()};
    // The compact form is what --json prints, so the flag goes with the empty unit.
    if (unit.empty()) args.push_back("--json");
    const RunResult r = kestrumctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected + "\n");
  }
}

}  // namespace
}  // namespace testing_support
