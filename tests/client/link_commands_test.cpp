// The trace-link commands against a fake service: what they refuse before sending anything,
// which requests they send, what they print in each output mode, and how refusals end.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "client/fixed_service.h"

namespace testing_support {
namespace {

// SYSTEM-0001 resolves to id 5, which the link, trace and revision paths then use. Its version 6
// is also the current version shown for an incoming tracked link.
const std::string kRequirement =
    R"({"id":5,"requirement_code":"SYSTEM-0001","name":"时钟同步","version":6})";
// Looking up CUSTOMER-0002 yields id 12, the number that must turn up as target_id when the link
// is added by code.
const std::string kUpstream = R"({"id":12,"requirement_code":"CUSTOMER-0002","version":5})";
// One link of each role and end: a suspect upstream, a verifier and a related requirement.
const std::string kLinks =
    R"({"items":[{"id":7,"role":"derives","direction":"outgoing","other":{"id":12,)"
    R"("requirement_code":"CUSTOMER-0002","name":"客户对时","status":"active","version":5},)"
    R"("suspect":true,"reviewed_version":4,"reviewed_at":"2026-12-18T06:00:00Z","reviewed_by":"",)"
    R"("created_at":"2026-12-18T06:00:00Z","created_by":""},)"
    R"({"id":9,"role":"verifies","direction":"incoming","other":{"id":3,)"
    R"("requirement_code":"TEST-0003","name":"对时测试","status":"active","version":2},)"
    R"("suspect":false,"reviewed_version":6,"reviewed_at":null,"reviewed_by":"",)"
    R"("created_at":"2026-12-18T06:00:00Z","created_by":""},)"
    R"({"id":11,"role":"relates","direction":"outgoing","other":{"id":9,)"
    R"("requirement_code":"SYSTEM-0009","name":"时钟源","status":"inactive","version":1},)"
    R"("suspect":false,"reviewed_version":null,"reviewed_at":null,"reviewed_by":"",)"
    R"("created_at":"2026-12-18T06:00:00Z","created_by":""}]})";
// Answer to both adding and reviewing a link. The --json cases expect these bytes back unchanged,
// followed by one newline.
const std::string kLink = R"({"id":7,"role":"derives","direction":"outgoing","suspect":false})";
// A node reached twice, one below another, and a cut-off answer.
const std::string kTrace =
    R"({"direction":"down","depth":2,"nodes":4,"truncated":true,"root":{"id":5,)"
    R"("requirement_code":"SYSTEM-0001","name":"时钟同步","status":"active","role":null,)"
    R"("link_id":null,"suspect":false,"repeated":false,"descendants":3,"children":[)"
    R"({"id":12,"requirement_code":"SYSTEM-0012","name":"对时精度","status":"active",)"
    R"("role":"derives","link_id":7,"suspect":true,"repeated":false,"descendants":1,)"
    R"("children":[{"id":3,"requirement_code":"TEST-0003","name":"对时测试","status":"active",)"
    R"("role":"verifies","link_id":9,"suspect":false,"repeated":false,"descendants":0,)"
    R"("children":[]}]},)"
    R"({"id":3,"requirement_code":"TEST-0003","name":"对时测试","status":"active",)"
    R"("role":"verifies","link_id":10,"suspect":false,"repeated":true,"descendants":0,)"
    R"("children":[]}]}})";
// The child has no descendants, so the printed tree shows a count after the root only.
const std::string kUpTrace =
    R"({"direction":"up","depth":1,"nodes":2,"truncated":false,"root":{"id":5,)"
    R"("requirement_code":"SYSTEM-0001","name":"时钟同步","role":null,"suspect":false,)"
    R"("repeated":false,"descendants":1,"children":[{"id":12,"requirement_code":"CUSTOMER-0002",)"
    R"("name":"客户对时","role":"derives","suspect":true,"repeated":false,"descendants":0,)"
    R"("children":[]}]}})";
// The domain rows add up to the totals: 8 + 4 = 12 requirements, 1 + 2 = 3 without upstream, 7 + 3
// = 10 unverified and 1 + 0 = 1 suspect.
const std::string kSummary =
    R"({"total":12,"no_upstream":3,"unverified":10,"suspect":1,)"
    R"("by_type":[{"id":1,"name":"功能","total":12,"no_upstream":3,"unverified":10,"suspect":1}],)"
    R"("by_domain":[{"id":1,"name":"系统","total":8,"no_upstream":1,"unverified":7,"suspect":1},)"
    R"({"id":2,"name":"客户","total":4,"no_upstream":2,"unverified":3,"suspect":0}]})";
// A link event among the revisions: it names the link instead of changes.
const std::string kHistory =
    R"({"items":[{"version":6,"recorded_at":"2026-12-18T06:30:00Z","actor":"","kind":"link_added",)"
    R"("restored_from":null,"unrecorded_before":null,"changes":[],"link":{"id":7,"role":"derives",)"
    R"("direction":"outgoing","other":{"id":12,"requirement_code":"CUSTOMER-0002","name":"客户对时"}}},)"
    R"({"version":6,"recorded_at":"2026-12-18T06:00:00Z","actor":"","kind":"saved",)"
    R"("restored_from":null,"unrecorded_before":null,"changes":[{"field":"name"}],"link":null}],)"
    R"("total":2,"page":1,"page_size":20})";
// An empty page is enough for the list cases, which check the query that was sent and the
// unchanged --json output.
const std::string kPage = R"({"items":[],"total":0,"page":1,"page_size":20})";

// Answers the paths the commands use; anything else is a 404 in the service's envelope.
FakeServer linkService() {
  // Keys include the query string with its parameters in alphabetical order, such as depth before
  // direction. A command that sends them in another order gets the 404. Keys hold no request body,
  // so bodies are checked through the recorded requests instead.
  return fixedService(
      {
          {"GET /api/v1/requirements/by-code/SYSTEM-0001", kRequirement},
          {"GET /api/v1/requirements/5", kRequirement},
          {"GET /api/v1/requirements/by-code/CUSTOMER-0002", kUpstream},
          {"POST /api/v1/requirements/5/links", kLink},
          {"DELETE /api/v1/requirements/5/links/7", R"({"ok":true})"},
          {"POST /api/v1/requirements/5/links/7/review", kLink},
          {"GET /api/v1/requirements/5/links", kLinks},
          {"GET /api/v1/requirements/5/trace", kTrace},
          {"GET /api/v1/requirements/5/trace?depth=1&direction=up", kUpTrace},
          {"GET /api/v1/trace/summary", kSummary},
          {"GET /api/v1/requirements/5/revisions?page=1&page_size=20", kHistory},
          {"GET /api/v1/requirements?linked=none&page=1&page_size=20&suspect=true", kPage},
          {"GET /api/v1/requirements?linked=unverified&page=1&page_size=20", kPage},
      },
      "/api/v1/requirements/export");
}

// The table also fixes the order of the checks. Wherever a case combines a code such as
// SYSTEM-0001 with a bad argument, the bad argument must be found before the code is looked up,
// because a lookup would already be a request.
TEST(LinkCommands, ArgumentsAreRefusedBeforeAnyRequest) {
  // A missing --to, a missing source and a surplus positional argument all end in this usage line.
  // A missing --role does not: it gets the same message as an unknown role.
  const std::string addUsage =
      "用法：kestrumctl req link add ID|CODE --role derives|verifies|relates --to ID|CODE";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"req", "link"}, "需要 req link 子命令：add、rm 或 review"},
      {{"req", "link", "move", "5"}, "未知 req link 子命令：move"},
      {{"req", "link", "add", "5", "--role", "derives"}, addUsage},
      {{"req", "link", "add", "--role", "derives", "--to", "6"}, addUsage},
      {{"req", "link", "add", "5", "6", "--role", "derives", "--to", "6"}, addUsage},
      {{"req", "link", "add", "5", "--to", "6"}, "--role 应为 derives、verifies 或 relates"},
      {{"req", "link", "add", "5", "--role", "derive", "--to", "6"},
       "--role 应为 derives、verifies 或 relates"},
      {{"req", "link", "add", "5", "--role", "derives", "--to", "6", "--depth", "2"},
       "此命令不支持 --depth"},
      // The target is checked before the source's code costs a request.
      {{"req", "link", "add", "SYSTEM-0001", "--role", "derives", "--to", "0"},
       "需求 ID 必须大于 0"},
      {{"req", "link", "add", "5", "--role", "relates", "--to", "a/b"},
       "需求标识必须是内部 ID 或完整编号，例如 SYSTEM-0001"},
      {{"req", "link", "rm", "5"}, "用法：kestrumctl req link rm ID|CODE LINK_ID"},
      {{"req", "link", "rm", "5", "0"}, "追溯关系 ID 应为正整数：0"},
      {{"req", "link", "rm", "SYSTEM-0001", "x"}, "追溯关系 ID 应为正整数：x"},
      {{"req", "link", "review", "5", "7", "8"},
       "用法：kestrumctl req link review ID|CODE LINK_ID"},
      {{"req", "link", "review", "5", "7", "--role", "derives"}, "此命令不支持 --role"},
      {{"req", "links"}, "用法：kestrumctl req links ID|CODE"},
      {{"req", "links", "5", "--up"}, "此命令不支持 --up"},
      {{"req", "trace", "5", "6"}, "用法：kestrumctl req trace ID|CODE [--up] [--depth N]"},
      {{"req", "trace", "5", "--depth", "0"}, "--depth 应为 1 到 10 的整数"},
      {{"req", "trace", "5", "--depth", "11"}, "--depth 应为 1 到 10 的整数"},
      {{"req", "trace", "SYSTEM-0001", "--depth", "two"}, "--depth 应为 1 到 10 的整数"},
      {{"req", "trace", "5", "--up=maybe"}, "布尔选项值不正确：--up=maybe"},
      {{"trace"}, "需要 trace 子命令：summary"},
      {{"trace", "matrix"}, "未知 trace 子命令：matrix"},
      {{"trace", "summary", "5"}, "用法：kestrumctl trace summary"},
      {{"trace", "summary", "--suspect"}, "此命令不支持 --suspect"},
      {{"req", "list", "--linked", "all"}, "--linked 应为 none、no_upstream 或 unverified"},
      {{"req", "list", "--linked", "none", "--linked", "unverified"}, "选项不能重复：--linked"},
      // A wrong --linked is found before the domain name costs a request.
      {{"req", "export", "--domain", "SYSTEM", "--linked", "", "--output", "x.xlsx"},
       "--linked 应为 none、no_upstream 或 unverified"},
      {{"req", "get", "5", "--suspect"}, "此命令不支持 --suspect"},
  };
  // One server serves the whole table, since no case is expected to reach it and so none can leave
  // requests behind for the next.
  FakeServer server = linkService();
  expectRefusedBeforeAnyRequest(server, cases);
}

// Codes are typed in lower case in the first case and must be sent in upper case. A numeric id
// normally needs no lookup, so adding 12 to 5 takes a single POST. Listing the links of 5 still
// fetches the requirement, because the heading prints its code, name and version.
TEST(LinkCommands, SendTheirRequestsAndPrintEachForm) {
  struct Case {
    std::vector<std::string> args;
    // The body is empty for GET and DELETE, so those entries end in a space. A review has nothing
    // to say but still sends an empty object.
    std::vector<std::string> requests;  // "METHOD target body"
    // Compared byte for byte, padding included. Table columns count a Chinese character as two
    // cells: 派生自 takes six and gets two spaces, 相关 takes four and gets four, so both fill eight.
    // Tree labels describe the child's relation to its parent, so a derives link reads 派生自 going
    // down and 被派生 going up. In the history, 06:30 UTC is expected as 14:30, eight hours ahead.
    std::string out;
  } cases[] = {
      {{"req", "link", "add", "system-0001", "--role", "derives", "--to", "customer-0002",
        "--json"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ",
        "GET /api/v1/requirements/by-code/CUSTOMER-0002 ",
        R"(POST /api/v1/requirements/5/links {"role":"derives","target_id":12})"},
       kLink + "\n"},
      {{"req", "link", "add", "5", "--role", "relates", "--to", "12", "--json"},
       {R"(POST /api/v1/requirements/5/links {"role":"relates","target_id":12})"},
       kLink + "\n"},
      {{"req", "link", "rm", "SYSTEM-0001", "7"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ", "DELETE /api/v1/requirements/5/links/7 "},
       "{\n  \"ok\": true\n}\n"},
      {{"req", "link", "review", "5", "7", "--json"},
       {"POST /api/v1/requirements/5/links/7/review {}"},
       kLink + "\n"},
      // Incoming tracked links were confirmed against this requirement's own version.
      {{"req", "links", "5"},
       {"GET /api/v1/requirements/5 ", "GET /api/v1/requirements/5/links "},
       "SYSTEM-0001 时钟同步 v6\n"
       "链接  关系    需求           名称      状态      可疑  确认 / 当前\n"
       "7     派生自  CUSTOMER-0002  客户对时  active    可疑  v4 / v5\n"
       "9     被验证  TEST-0003      对时测试  active          v6 / v6\n"
       "11    相关    SYSTEM-0009    时钟源    inactive        —\n"
       "共 3 条追溯关系，其中可疑 1 条\n"},
      {{"req", "links", "SYSTEM-0001", "--json"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ", "GET /api/v1/requirements/5/links "},
       kLinks + "\n"},
      {{"req", "trace", "5"},
       {"GET /api/v1/requirements/5/trace "},
       "SYSTEM-0001 时钟同步（下游 3）\n"
       "├─ 派生自 SYSTEM-0012 对时精度（可疑）（下游 1）\n"
       "│  └─ 验证 TEST-0003 对时测试\n"
       "└─ 验证 TEST-0003 对时测试（重复）\n"
       "共 4 个节点（下游，深度 2）\n"
       "结果已截断：节点过多，请减小 --depth\n"},
      {{"req", "trace", "5", "--up", "--depth", "1"},
       {"GET /api/v1/requirements/5/trace?depth=1&direction=up "},
       "SYSTEM-0001 时钟同步（上游 1）\n"
       "└─ 被派生 CUSTOMER-0002 客户对时（可疑）\n"
       "共 2 个节点（上游，深度 1）\n"},
      {{"req", "trace", "5", "--json"}, {"GET /api/v1/requirements/5/trace "}, kTrace + "\n"},
      {{"trace", "summary"},
       {"GET /api/v1/trace/summary "},
       "启用需求    12\n"
       "无上游      3\n"
       "未验证      10\n"
       "有可疑追溯  1\n"
       "\n按需求类型：\n"
       "类型  启用需求  无上游  未验证  有可疑追溯\n"
       "功能  12        3       10      1\n"
       "\n按功能领域：\n"
       "领域  启用需求  无上游  未验证  有可疑追溯\n"
       "系统  8         1       7       1\n"
       "客户  4         2       3       0\n"},
      {{"req", "history", "5"},
       {"GET /api/v1/requirements/5/revisions?page=1&page_size=20 "},
       "版本  时间                 操作人  类型      变更\n"
       "v6    2026-12-18 14:30:00  —       新增追溯  派生自 CUSTOMER-0002 客户对时\n"
       "v6    2026-12-18 14:00:00  —       保存      名称\n"
       "共 2 条修订，第 1 页，每页 20 条\n"},
      {{"trace", "summary", "--json"}, {"GET /api/v1/trace/summary "}, kSummary + "\n"},
      {{"req", "list", "--suspect", "--linked", "none", "--json"},
       {"GET /api/v1/requirements?linked=none&page=1&page_size=20&suspect=true "},
       kPage + "\n"},
      // --suspect=false is no filter at all.
      {{"req", "list", "--linked", "unverified", "--suspect=false", "--json"},
       {"GET /api/v1/requirements?linked=unverified&page=1&page_size=20 "},
       kPage + "\n"},
  };
  // In the links table, the outgoing derivation shows v4 / v5, its reviewed version against the
  // other end's version. The incoming verification shows v6 / v6: the second number is the version
  // of SYSTEM-0001, not the 2 of TEST-0003. The related link has no reviewed version and gets a
  // dash.
  for (const auto& c : cases) {
    // A new server for each case keeps the recorded requests of one command apart from those of
    // the next.
    FakeServer server = linkService();
    const RunResult r = runAgainst(server, c.args);
    // The second argument labels a failure, so every case needs at least two arguments.
    EXPECT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    // A successful command must leave standard error empty; even the notice about a truncated
    // trace is expected on standard output.
    EXPECT_EQ(r.err, "") << c.args[1];
    // Order and number count as well as content: a lookup made twice, or after the request that
    // needs its id, fails here.
    EXPECT_EQ(requestLines(server), c.requests) << c.args[1];
  }
}

// The list command puts the same filters into its query string, while the export sends them as a
// JSON object in which suspect is a real boolean.
TEST(LinkCommands, ExportSendsTheTraceFiltersInItsBody) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kestrumctl-links-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The same string is given to the command and expected in its report, so the path has to come
  // back exactly as it was passed.
  const std::string output = (dir / "out.xlsx").string();
  FakeServer server = linkService();
  const RunResult r = runAgainst(server, {"req", "export", "--linked", "no_upstream", "--suspect",
                                          "--output", output, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The whole list is compared, so the export must be the only request; without a domain or type
  // name there is nothing to look up first.
  EXPECT_EQ(requestLines(server),
            std::vector<std::string>{"POST /api/v1/requirements/export "
                                     R"({"filter":{"linked":"no_upstream","suspect":true}})"});
  // The path is placed between the quotes as it is, which holds as long as it contains no
  // character that JSON escapes. The number is the size reported for the downloaded file.
  EXPECT_EQ(r.out, R"({"bytes":2,"path":")" + output + "\"}\n");
  // The checks above are EXPECTs, which do not leave the test, so this line is reached even when
  // one of them fails.
  std::filesystem::remove_all(dir);
}

// Both ends are numeric ids, so the link's POST is the first request and the refusal answers the
// creation itself, not a lookup before it.
TEST(LinkCommands, RefusalsEndWithTheClientsExitCodes) {
  struct Case {
    int status;
    std::string code;
    std::string message;
    // A conflict ends with 5, both 404 and 422 with 4, and a failure inside the service with 1.
    int exit;
  } cases[] = {
      {409, "conflict", "追溯关系已存在", 5},
      {422, "validation", "追溯关系不能形成循环", 4},
      {404, "not_found", "需求不存在", 4},
      {500, "internal", "服务内部错误", 1},
  };
  for (const auto& c : cases) {
    // The handler ignores the request and gives the same refusal to whatever arrives. It captures
    // the case by reference, which holds because the server lives only within this pass of the
    // loop.
    FakeServer server([&](const FakeRequest&, int fd) {
      // The body is joined from plain strings, so a code or message in the table must not contain
      // quotes or backslashes.
      const std::string body = R"({"code":")" + c.code + R"(","message":")" + c.message + "\"}";
      FakeServer::send(fd, FakeServer::response(c.status, body));
    });
    const RunResult r =
        runAgainst(server, {"req", "link", "add", "5", "--role", "derives", "--to", "6"});
    EXPECT_EQ(r.exitCode, c.exit) << c.status;
    // Scripts reading standard output must not find part of an answer there; the service's message
    // goes to standard error behind the fixed prefix.
    EXPECT_EQ(r.out, "") << c.status;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n") << c.status;
  }
}

}  // namespace
}  // namespace testing_support
