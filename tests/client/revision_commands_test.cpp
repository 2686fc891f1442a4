// The revision commands against a fake service: what they refuse before sending anything,
// which requests they send, what they print in each output mode, and how refusals of a
// restore end.
#include <map>

#include <gtest/gtest.h>

#include "client/fixed_service.h"

namespace testing_support {
namespace {

// Runs the history, get --revision, diff and restore commands against a fake service with fixed
// answers, and checks the requests sent as well as the output. The constants here are the answer
// bodies, and revisionService() ties them to method and path. They tell one story about
// requirement 5, now at version 8, whose restore from version 3 makes version 9. Refused arguments
// are tested first, then successful commands in text and JSON form, and last a restore that the
// service turns down.
const std::string kRequirement = R"({"id":5,"requirement_code":"SYSTEM-0001","version":8})";
// Holds the cases the history table must handle: a fraction of a second, which is cut off; an
// empty actor, shown as a dash; and a gap, versions 4 to 6, shown as a line after version 7. The
// times are in UTC and are printed eight hours ahead, so 06:30 becomes 14:30.
const std::string kRevisions =
    R"({"items":[{"version":8,"recorded_at":"2026-12-18T06:30:00.5Z","actor":"","kind":"restored",)"
    R"("restored_from":3,"unrecorded_before":null,"changes":[{"field":"name","action":"changed"}]},)"
    R"({"version":7,"recorded_at":"2026-12-18T06:00:00Z","actor":"","kind":"saved",)"
    R"("restored_from":null,"unrecorded_before":{"from":4,"to":6},"changes":[]}],)"
    R"("total":7,"page":2,"page_size":2})";
const std::string kRevision = R"({"id":5,"version":3,"name":"旧名称"})";
const std::string kCompare =
    R"({"requirement_id":5,"from":{"version":3},"to":{"version":8},)"
    R"("fields":[{"field":"name","old":"旧名称","new":"新名称"}],"sections":[]})";
// The two documents that could not be linked again are what the warning on stderr is made from.
const std::string kRestored =
    R"({"id":5,"version":9,"restored_from":3,"left_out_documents":)"
    R"([{"id":9,"original_name":"a.pdf"},{"id":11,"original_name":"b.pdf"}]})";

// Answers the paths the commands use; anything else is a 404 in the service's envelope.
FakeServer revisionService() {
  // Both history paths give the same body, so the printed page, size and total come from the
  // answer. A request with other parameters finds no entry, which makes a wrong query string fail
  // the command.
  return fixedService({
      {"GET /api/v1/requirements/by-code/SYSTEM-0001", kRequirement},
      {"GET /api/v1/requirements/5/revisions?page=2&page_size=2", kRevisions},
      {"GET /api/v1/requirements/5/revisions?page=1&page_size=20", kRevisions},
      {"GET /api/v1/requirements/5/revisions/3", kRevision},
      {"GET /api/v1/requirements/5/compare?from=3", kCompare},
      {"GET /api/v1/requirements/5/compare?from=3&to=8", kCompare},
      {"POST /api/v1/requirements/5/revisions/3/restore", kRestored},
  });
}

TEST(RevisionCommands, ArgumentsAreRefusedBeforeAnyRequest) {
  // Covers missing and surplus positionals, numbers out of range and options that belong to other
  // commands. An empty revision is refused with its empty text after the colon.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"req", "history"}, "用法：kestrumctl req history ID|CODE [--page N] [--page-size N]"},
      {{"req", "history", "5", "6"},
       "用法：kestrumctl req history ID|CODE [--page N] [--page-size N]"},
      {{"req", "history", "5", "--all"}, "此命令不支持 --all"},
      {{"req", "history", "5", "--page", "0"}, "--page 应为正整数"},
      {{"req", "history", "5", "--page-size", "101"}, "每页最多 100 条"},
      {{"req", "history", "a/b"}, "需求标识必须是内部 ID 或完整编号，例如 SYSTEM-0001"},
      {{"req", "history", "0"}, "需求 ID 必须大于 0"},
      {{"req", "get", "5", "--revision", "-1"}, "修订版本号应为正整数：-1"},
      {{"req", "get", "5", "--revision", ""}, "修订版本号应为正整数："},
      {{"req", "diff", "5"}, "用法：kestrumctl req diff ID|CODE A [B]"},
      {{"req", "diff", "5", "1", "2", "3"}, "用法：kestrumctl req diff ID|CODE A [B]"},
      {{"req", "diff", "5", "x"}, "修订版本号应为正整数：x"},
      {{"req", "diff", "5", "1", "0"}, "修订版本号应为正整数：0"},
      {{"req", "diff", "5", "1", "--page", "2"}, "此命令不支持 --page"},
      {{"req", "restore", "5", "--expected-version", "2"},
       "用法：kestrumctl req restore ID|CODE N --expected-version V"},
      {{"req", "restore", "5", "3"}, "恢复必须指定 --expected-version V（需求的当前版本号）"},
      {{"req", "restore", "5", "3", "--expected-version", "0"},
       "恢复必须指定 --expected-version V（需求的当前版本号）"},
      {{"req", "restore", "5", "1.5", "--expected-version", "2"}, "修订版本号应为正整数：1.5"},
      {{"req", "restore", "5", "3", "--expected-version", "2", "--revision", "3"},
       "此命令不支持 --revision"},
  };
  // One server is enough for the whole table, as no case is supposed to reach it.
  FakeServer server = revisionService();
  expectRefusedBeforeAnyRequest(server, cases);
}

TEST(RevisionCommands, SendTheirRequestsAndPrintEachForm) {
  // A code costs one more request than an ID: system-0001 is put in upper case and looked up
  // first, while 5 goes straight to its path. When diff gets one version, no "to" is sent and the
  // v8 in the heading comes from the answer.
  struct Case {
    std::vector<std::string> args;
    // For a GET the body is empty, so the expected text ends in a space.
    std::vector<std::string> requests;  // "METHOD target body"
    std::string out;
    std::string err;
  } cases[] = {
      {{"req", "history", "system-0001", "--page", "2", "--page-size", "2"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ",
        "GET /api/v1/requirements/5/revisions?page=2&page_size=2 "},
       "版本  时间                 操作人  类型          变更\n"
       "v8    2026-12-18 14:30:00  —       恢复自版本 3  名称\n"
       "v7    2026-12-18 14:00:00  —       保存          —\n"
       "未记录的修订 v4–v6\n"
       "共 7 条修订，第 2 页，每页 2 条\n",
       ""},
      {{"req", "history", "5", "--json"},
       {"GET /api/v1/requirements/5/revisions?page=1&page_size=20 "},
       kRevisions + "\n",
       ""},
      {{"req", "get", "5", "--revision", "3"},
       {"GET /api/v1/requirements/5/revisions/3 "},
       "{\n  \"id\": 5,\n  \"version\": 3,\n  \"name\": \"旧名称\"\n}\n",
       ""},
      {{"req", "diff", "5", "3"},
       {"GET /api/v1/requirements/5/compare?from=3 "},
       "需求 5：v3 → v8\n--- 名称 (v3)\n+++ 名称 (v8)\n-旧名称\n+新名称\n",
       ""},
      {{"req", "diff", "SYSTEM-0001", "3", "8", "--json"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ",
        "GET /api/v1/requirements/5/compare?from=3&to=8 "},
       kCompare + "\n",
       ""},
      // The restore stands even when documents stayed behind; they are named on stderr.
      {{"req", "restore", "system-0001", "3", "--expected-version", "8", "--json"},
       {"GET /api/v1/requirements/by-code/SYSTEM-0001 ",
        "POST /api/v1/requirements/5/revisions/3/restore {\"version\":8}"},
       kRestored + "\n",
       "警告：以下文档已不存在或不能再关联，未随版本恢复：a.pdf（ID 9）、b.pdf（ID 11）\n"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case, so that its request list holds only what this command sent.
    FakeServer server = revisionService();
    const RunResult r = runAgainst(server, c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    // In JSON form the service's body is passed on as it came, with a newline added; the text
    // forms are built from it.
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    std::vector<std::string> seen;
    for (const auto& req : server.requests()) {
      seen.push_back(req.method + " " + req.target + " " + req.body);
    }
    // Comparing the whole list checks the order too, and that nothing further was sent.
    EXPECT_EQ(seen, c.requests) << c.args[1];
  }
}

TEST(RevisionCommands, RestoreRefusalsEndWithTheClientsExitCodes) {
  // The service's status decides the exit code: 409 becomes 5, the same code as a conflict the
  // client finds itself, while 404 and 422 both become 4.
  struct Case {
    int status;
    std::string body;
    int exit;
  } cases[] = {
      {409, R"({"code":"conflict","message":"需求已被他人修改"})", 5},
      {404, R"({"code":"not_found","message":"修订不存在"})", 4},
      {422, R"({"code":"validation","message":"需求类型已停用"})", 4},
  };
  for (const auto& c : cases) {
    // Gives the same refusal whatever is asked. The numeric ID below needs no lookup, so the
    // refusal meets the restore request itself.
    FakeServer server([&](const FakeRequest&, int fd) {
      FakeServer::send(fd, FakeServer::response(c.status, c.body));
    });
    const RunResult r =
        runAgainst(server, {"req", "restore", "5", "3", "--expected-version", "8", "--json"});
    EXPECT_EQ(r.exitCode, c.exit) << c.status;
    EXPECT_EQ(r.out, "") << c.status;
    // The status is part of the error object, so a script can still tell 404 from 422, which share
    // an exit code.
    EXPECT_NE(r.err.find("\"http_status\":" + std::to_string(c.status)), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace testing_support
