// The baseline commands against a fake service: what they refuse before sending anything, which
// requests they send (names looked up page by page), what they print in each output mode, and
// how refusals end.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "client/fixed_service.h"

namespace testing_support {
namespace {

// A description of two lines: a table row must stay one line.
const std::string kBaseline =
    R"({"id":3,"name":"V2.0 发布","description":"发布前冻结\n含客户评审意见",)"
    R"("created_at":"2026-12-18T06:30:00Z","created_by":"","requirement_count":2,)"
    R"("filter":{"status":"active","domain_ids":[1]}})";
// Its author is set where the first baseline's is empty, so the list has to print both a name and
// the dash.
const std::string kOther =
    R"({"id":5,"name":"V2.1","description":"","created_at":"2026-12-20T01:00:00Z",)"
    R"("created_by":"张工","requirement_count":3,"filter":{"status":"active"}})";
// The newer baseline comes first, and the printed list keeps that order. The page size here is 100
// even when the client asks for 20, so the "每页 100 个" in the expected list shows that the footer
// is taken from the answer and not from the request.
const std::string kBaselines =
    R"({"items":[)" + kOther + "," + kBaseline + R"(],"total":2,"page":1,"page_size":100})";
// The two rows differ in status, version and type width, so the table must pad each column to its
// widest cell.
const std::string kRequirements =
    R"({"items":[{"id":1,"requirement_code":"SYSTEM-0001","name":"时钟同步","status":"active",)"
    R"("version":2,"domain_name":"系统基础","type_name":"功能/可靠性"},)"
    R"({"id":12,"requirement_code":"SYSTEM-0012","name":"告警上报","status":"inactive",)"
    R"("version":1,"domain_name":"系统基础","type_name":"功能"}],)"
    R"("total":2,"page":1,"page_size":20})";
// One entry of each group; the changed one went back to an older version.
const std::string kCompare =
    R"({"from":{"id":3,"name":"V2.0 发布"},"to":{"id":null,"name":"current"},)"
    R"("added":[{"id":14,"requirement_code":"SYSTEM-0014","name":"新接口","status":"active",)"
    R"("from_version":null,"to_version":1}],)"
    R"("removed":[{"id":12,"requirement_code":"SYSTEM-0012","name":"告警上报",)"
    R"("status":"inactive","from_version":1,"to_version":null}],)"
    R"("changed":[{"id":1,"requirement_code":"SYSTEM-0001","name":"时钟同步精度",)"
    R"("status":"active","from_version":4,"to_version":2}],)"
    R"("counts":{"added":1,"removed":1,"changed":1,"unchanged":7}})";
// No group has entries, so the command prints the counts and "无差异" in place of a table. The target
// has an ID here, whereas the comparison with the current state has null.
const std::string kSame = R"({"from":{"id":3,"name":"V2.0 发布"},"to":{"id":5,"name":"V2.1"},)"
                          R"("added":[],"removed":[],"changed":[],)"
                          R"("counts":{"added":0,"removed":0,"changed":0,"unchanged":2}})";

// Chinese characters take two columns, which the padding allows for. The line break in the
// description becomes a space, the empty author a dash, and 06:30 UTC is shown as 14:30, eight
// hours ahead. The filter's keys come out in alphabetical order, although the service sent
// "status" first.
const std::string kShowText =
    "基线      V2.0 发布（ID 3）\n"
    "说明      发布前冻结 含客户评审意见\n"
    "需求数    2\n"
    "创建时间  2026-12-18 14:30:00\n"
    "创建人    —\n"
    "筛选条件  {\"domain_ids\":[1],\"status\":\"active\"}\n"
    "\n"
    "编号         版本  状态      领域      类型         名称\n"
    "SYSTEM-0001  v2    active    系统基础  功能/可靠性  时钟同步\n"
    "SYSTEM-0012  v1    inactive  系统基础  功能         告警上报\n"
    "共 2 条需求，第 1 页，每页 20 条\n";

// Answers are keyed by method and full target, query included: page size 20 is the default of list
// and show, 100 that of a name lookup. POST and PATCH get the same baseline whatever their body,
// so the tests must check the body through the recorded request. The last argument is the path of
// the workbook export.
FakeServer baselineService() {
  return fixedService(
      {
          {"POST /api/v1/baselines", kBaseline},
          {"GET /api/v1/baselines?page=1&page_size=20", kBaselines},
          {"GET /api/v1/baselines?page=1&page_size=100", kBaselines},
          {"GET /api/v1/baselines?page=2&page_size=5",
           R"({"items":[],"total":2,"page":2,"page_size":5})"},
          {"GET /api/v1/baselines/3", kBaseline},
          {"GET /api/v1/baselines/3/requirements?page=1&page_size=20", kRequirements},
          {"GET /api/v1/baselines/3/compare?with=current", kCompare},
          {"GET /api/v1/baselines/3/compare?with=5", kSame},
          {"PATCH /api/v1/baselines/3", kBaseline},
          {"DELETE /api/v1/baselines/3", R"({"ok":true})"},
          {"GET /api/v1/functional-domains", R"([{"id":1,"code":"SYSTEM","name":"系统基础"}])"},
      },
      "/api/v1/baselines/3/export");
}

TEST(BaselineCommands, ArgumentsAreRefusedBeforeAnyRequest) {
  // The longer usage texts have names because several rows expect them: for create, both a missing
  // --name and a stray argument end in the same line.
  const std::string createUsage =
      "用法：kestrumctl baseline create --name NAME [--description TEXT] [查询选项]";
  const std::string exportUsage = "用法：kestrumctl baseline export ID|NAME --output FILE.xlsx";
  const std::string renameUsage =
      "用法：kestrumctl baseline rename ID|NAME [--name NAME] [--description TEXT]";
  const std::string compareUsage = "用法：kestrumctl baseline compare ID|NAME [ID|NAME]";
  // All-digit arguments are judged as IDs and never looked up as names, so "0" and a number too
  // large for 64 bits are refused on the spot. " " is empty once trimmed, so it is neither an ID
  // nor a name. A page size of 101 is one above the limit of 100.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"baseline"}, "需要 baseline 子命令：create、list、show、compare、export、rename 或 rm"},
      {{"baseline", "freeze"}, "未知 baseline 子命令：freeze"},
      {{"baseline", "create"}, createUsage},
      {{"baseline", "create", "V2", "--name", "V2"}, createUsage},
      // An order means nothing to a set; pages neither.
      {{"baseline", "create", "--name", "V2", "--sort-by", "name"}, "此命令不支持 --sort-by"},
      {{"baseline", "create", "--name", "V2", "--page", "2"}, "此命令不支持 --page"},
      {{"baseline", "create", "--name", "V2", "--name", "V3"}, "选项不能重复：--name"},
      // A wrong --linked is found before the domain name costs a request.
      {{"baseline", "create", "--name", "V2", "--domain", "SYSTEM", "--linked", "all"},
       "--linked 应为 none、no_upstream 或 unverified"},
      {{"baseline", "list", "3"}, "用法：kestrumctl baseline list [--page N] [--page-size N]"},
      {{"baseline", "list", "--page", "0"}, "--page 应为正整数"},
      {{"baseline", "list", "--page-size", "101"}, "每页最多 100 条"},
      {{"baseline", "list", "--keyword", "x"}, "此命令不支持 --keyword"},
      {{"baseline", "show"}, "用法：kestrumctl baseline show ID|NAME [--page N] [--page-size N]"},
      {{"baseline", "show", "3", "--page-size", "x"}, "--page-size 应为正整数"},
      {{"baseline", "show", "0"}, "基线 ID 应为正整数：0"},
      {{"baseline", "show", "99999999999999999999"}, "基线 ID 应为正整数：99999999999999999999"},
      {{"baseline", "show", " "}, "基线标识必须是 ID 或名称"},
      {{"baseline", "compare"}, compareUsage},
      {{"baseline", "compare", "3", "5", "6"}, compareUsage},
      {{"baseline", "compare", "3", "0"}, "基线 ID 应为正整数：0"},
      {{"baseline", "compare", "3", "--page", "1"}, "此命令不支持 --page"},
      {{"baseline", "export", "3"}, exportUsage},
      // The workbook never goes to standard output, even for a name that would cost a request.
      {{"baseline", "export", "V2.0 发布", "--output", "-"}, exportUsage},
      {{"baseline", "export", "3", "4", "--output", "x.xlsx"}, exportUsage},
      {{"baseline", "rename", "3"}, renameUsage},
      {{"baseline", "rename", "3", "--status", "active"}, "此命令不支持 --status"},
      {{"baseline", "rm"}, "用法：kestrumctl baseline rm ID|NAME"},
      {{"baseline", "rm", "3", "--name", "V2"}, "此命令不支持 --name"},
      {{"req", "list", "--name", "V2"}, "此命令不支持 --name"},
  };
  // No row should get as far as the service, so one instance can stand behind the whole table.
  FakeServer server = baselineService();
  expectRefusedBeforeAnyRequest(server, cases);
}

TEST(BaselineCommands, SendTheirRequestsAndPrintEachForm) {
  // Recorded requests have the form "METHOD target body", so one without a body ends in a space.
  // The expected strings must keep it.
  const std::string lookup = "GET /api/v1/baselines?page=1&page_size=100 ";
  // Rows expect the exact requests in order. In the long create row, "system" is matched to the
  // code SYSTEM in spite of its case and sent as ID 1, which costs one request first; the body's
  // keys are in alphabetical order, not in that of the options.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> requests;  // "METHOD target body"
    // The whole standard output. With --json the service's answer passes through unchanged plus a
    // newline, except that show wraps its two answers in one object. In text form, list shortens a
    // long description with "…" where show prints all of it.
    std::string out;
  } cases[] = {
      // Without filter options the body has no filter: the service freezes the active ones.
      {{"baseline", "create", "--name", "V2.0 发布", "--json"},
       {R"(POST /api/v1/baselines {"name":"V2.0 发布"})"},
       kBaseline + "\n"},
      {{"baseline", "create", "--name", "V2", "--description", "评审\"前\"", "--domain", "system",
        "--status", "inactive", "--suspect", "--linked", "none", "--keyword", "时钟", "--json"},
       {"GET /api/v1/functional-domains ",
        R"(POST /api/v1/baselines {"description":"评审\"前\"","filter":{"domain_ids":[1],)"
        R"("keyword":"时钟","linked":"none","status":"inactive","suspect":true},"name":"V2"})"},
       kBaseline + "\n"},
      {{"baseline", "list"},
       {"GET /api/v1/baselines?page=1&page_size=20 "},
       "ID  名称       需求数  创建时间             创建人  说明\n"
       "5   V2.1       3       2026-12-20 09:00:00  张工    —\n"
       "3   V2.0 发布  2       2026-12-18 14:30:00  —       发布前冻结 含客户评审意…\n"
       "共 2 个基线，第 1 页，每页 100 个\n"},
      {{"baseline", "list", "--page", "2", "--page-size", "5"},
       {"GET /api/v1/baselines?page=2&page_size=5 "},
       "本页没有记录\n共 2 个基线，第 2 页，每页 5 个\n"},
      {{"baseline", "list", "--json"},
       {"GET /api/v1/baselines?page=1&page_size=20 "},
       kBaselines + "\n"},
      {{"baseline", "show", "3"},
       {"GET /api/v1/baselines/3 ", "GET /api/v1/baselines/3/requirements?page=1&page_size=20 "},
       kShowText},
      // Both answers, byte for byte, in one document.
      {{"baseline", "show", "V2.0 发布", "--json"},
       {lookup, "GET /api/v1/baselines/3 ",
        "GET /api/v1/baselines/3/requirements?page=1&page_size=20 "},
       R"({"baseline":)" + kBaseline + R"(,"requirements":)" + kRequirements + "}\n"},
      {{"baseline", "compare", "3"},
       {"GET /api/v1/baselines/3/compare?with=current "},
       "基线 3 V2.0 发布 → 当前\n"
       "新增 1，移除 1，变更 1，未变 7\n"
       "\n"
       "变化  编号         版本     状态      名称\n"
       "新增  SYSTEM-0014  — → v1   active    新接口\n"
       "移除  SYSTEM-0012  v1 → —   inactive  告警上报\n"
       "变更  SYSTEM-0001  v4 → v2  active    时钟同步精度\n"
       "查看变更：kestrumctl req diff 编号 起始版本 目标版本\n"},
      {{"baseline", "compare", "V2.0 发布", "V2.1"},
       {lookup, lookup, "GET /api/v1/baselines/3/compare?with=5 "},
       "基线 3 V2.0 发布 → 基线 5 V2.1\n新增 0，移除 0，变更 0，未变 2\n无差异\n"},
      {{"baseline", "compare", "3", "--json"},
       {"GET /api/v1/baselines/3/compare?with=current "},
       kCompare + "\n"},
      {{"baseline", "rename", "V2.0 发布", "--name", "V2.0 正式", "--json"},
       {lookup, R"(PATCH /api/v1/baselines/3 {"name":"V2.0 正式"})"},
       kBaseline + "\n"},
      // An empty description clears it.
      {{"baseline", "rename", "3", "--description", "", "--json"},
       {R"(PATCH /api/v1/baselines/3 {"description":""})"},
       kBaseline + "\n"},
      {{"baseline", "rm", "3"}, {"DELETE /api/v1/baselines/3 "}, "{\n  \"ok\": true\n}\n"},
  };
  for (const auto& c : cases) {
    // A new service for each row, so its record holds the requests of that row alone.
    FakeServer server = baselineService();
    const RunResult r = runAgainst(server, c.args);
    // The subcommand labels the failure, so each row needs at least two arguments.
    EXPECT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    // The full list is compared, so an extra, missing or reordered request fails. Comparing two
    // names expects two identical lookups: the page is fetched again for the second name, even
    // though the first answer contained both.
    EXPECT_EQ(requestLines(server), c.requests) << c.args[1];
  }
}

// A list of `total` baselines named "B1", "B2", ... (ID = number), served 100 a page.
FakeServer manyBaselines(int total) {
  // `total` is captured by value because the handler runs after this function has returned.
  return FakeServer([total](const FakeRequest& req, int fd) {
    const std::string prefix = "/api/v1/baselines?page=";
    // Checked first because a DELETE target has no page number to parse. Each ID is accepted;
    // whether it was the right one shows in the recorded target.
    if (req.method == "DELETE") {
      FakeServer::send(fd, FakeServer::response(200, R"({"ok":true})"));
      return;
    }
    // stoi stops at the first character that is not a digit, so "3&page_size=100" gives 3.
    const int page = std::stoi(req.target.substr(prefix.size()));
    std::string items;
    // Page 3 of 250 runs from 201 to 250, cut off by the total. With a total of 0 the loop does
    // not run and the list is empty.
    for (int id = (page - 1) * 100 + 1; id <= std::min(total, page * 100); ++id) {
      if (!items.empty()) items += ",";
      items += R"({"id":)" + std::to_string(id) + R"(,"name":"B)" + std::to_string(id) + "\"}";
    }
    FakeServer::send(fd,
                     FakeServer::response(200, R"({"items":[)" + items + R"(],"total":)" +
                                                   std::to_string(total) + R"(,"page":)" +
                                                   std::to_string(page) + R"(,"page_size":100})"));
  });
}

TEST(BaselineCommands, NamesAreFoundExactlyPageByPage) {
  // Builds the recorded form of one lookup request, with the trailing space that stands for its
  // empty body.
  auto page = [](int n) {
    return "GET /api/v1/baselines?page=" + std::to_string(n) + "&page_size=100 ";
  };
  // The walk stops at the page that holds the name: B1 costs one request, B201 three. A name that
  // is not there costs every page the total calls for, three for 250 but one for 100, since a
  // hundred items already cover it. "007" skips the lookup and is sent as 7.
  struct Case {
    int total;
    std::string ref;
    std::vector<std::string> requests;
    // A name the client cannot find ends with 2, and no DELETE follows. That differs from the 4
    // expected when the service itself answers 404.
    int exit;
    std::string err;
  } cases[] = {
      {250, "B1", {page(1), "DELETE /api/v1/baselines/1 "}, 0, ""},
      {250, "B201", {page(1), page(2), page(3), "DELETE /api/v1/baselines/201 "}, 0, ""},
      // Names are stored trimmed.
      {250, " B150\t", {page(1), page(2), "DELETE /api/v1/baselines/150 "}, 0, ""},
      // Exact: no case folding, no prefix.
      {250, "b1", {page(1), page(2), page(3)}, 2, "错误：未找到基线：b1\n"},
      {250, "B", {page(1), page(2), page(3)}, 2, "错误：未找到基线：B\n"},
      // A full last page ends the walk by the total.
      {100, "B101", {page(1)}, 2, "错误：未找到基线：B101\n"},
      {0, "B1", {page(1)}, 2, "错误：未找到基线：B1\n"},
      // Digits are an ID even when a baseline has them as its name.
      {250, "007", {"DELETE /api/v1/baselines/7 "}, 0, ""},
  };
  for (const auto& c : cases) {
    FakeServer server = manyBaselines(c.total);
    // rm suits this test because its DELETE target shows which ID the name was resolved to.
    const RunResult r = runAgainst(server, {"baseline", "rm", c.ref});
    EXPECT_EQ(r.exitCode, c.exit) << c.ref << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.ref;
    EXPECT_EQ(requestLines(server), c.requests) << c.ref;
  }
}

TEST(BaselineCommands, ExportSavesTheWorkbookOfTheWholeBaseline) {
  // The process ID keeps test runs at the same time from writing into one another's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kestrumctl-baseline-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string output = (dir / "v2.xlsx").string();
  FakeServer server = baselineService();
  const RunResult r =
      runAgainst(server, {"baseline", "export", "V2.0 发布", "--output", output, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The name is resolved first, then the export is asked for by ID. The empty object as body sets
  // no filter, which is what makes it the whole baseline.
  EXPECT_EQ(requestLines(server),
            (std::vector<std::string>{"GET /api/v1/baselines?page=1&page_size=100 ",
                                      "POST /api/v1/baselines/3/export {}"}));
  // The answer is the client's own, not the service's: the number of bytes saved and the path as
  // given. The path is put into the expected JSON unescaped, so it must hold no quotes or
  // backslashes.
  EXPECT_EQ(r.out, R"({"bytes":2,"path":")" + output + "\"}\n");
  // The checks above are not fatal, so this is reached and the directory removed even when one of
  // them fails.
  std::filesystem::remove_all(dir);
}

TEST(BaselineCommands, RefusalsEndWithTheClientsExitCodes) {
  // Pairs the service's status with the exit code the client makes of it: 409 gives 5, 404 and 422
  // give 4, and 500 gives 1. The empty --name is not refused by the client; it is sent, and the
  // service's 422 decides.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string code;
    std::string message;
    int exit;
  } cases[] = {
      {{"baseline", "create", "--name", "V2"}, 409, "conflict", "基线名称已存在", 5},
      {{"baseline", "create", "--name", ""}, 422, "validation", "基线名称不能为空", 4},
      {{"baseline", "create", "--name", "V2", "--status", "inactive"},
       422,
       "validation",
       "没有符合条件的需求，无法创建基线",
       4},
      {{"baseline", "show", "9"}, 404, "not_found", "基线不存在", 4},
      {{"baseline", "compare", "9"}, 404, "not_found", "基线不存在", 4},
      {{"baseline", "rename", "9", "--name", "V3"}, 500, "internal", "服务内部错误", 1},
  };
  for (const auto& c : cases) {
    // Every request gets the same refusal, whatever its target. The handler refers to `c`, which
    // lives until the end of this round, as the server does.
    FakeServer server([&](const FakeRequest&, int fd) {
      const std::string body = R"({"code":")" + c.code + R"(","message":")" + c.message + "\"}";
      FakeServer::send(fd, FakeServer::response(c.status, body));
    });
    const RunResult r = runAgainst(server, c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.message;
    // Refusals go to standard error, so a script reading the output gets nothing it could take for
    // a result.
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n") << c.message;
    // One request each: the client does not repeat a failed one, even after a 500, and show does
    // not go on to ask for the requirements. The rows use IDs or new names, so no lookup adds to
    // the count.
    EXPECT_EQ(server.requests().size(), 1u) << c.message;
  }
}

}  // namespace
}  // namespace testing_support
