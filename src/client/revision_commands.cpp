/*
 * Runs the commands on a requirement's revisions: show, list, compare and restore. Each checks its
 * numbers first and then resolves the requirement through requirementId, which may cost a request,
 * so a mistyped number fails before anything is sent. The paths that follow are built on the
 * numeric ID. History and diff give printAnswer a callback that makes readable text from the same
 * answer.
 */
#include "client/revision_commands.h"

#include <map>

#include "base/json_writer.h"
#include "base/time.h"
#include "client/answer_view.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/numbers.h"
#include "client/page_options.h"
#include "client/query.h"
#include "client/requirement_ref.h"
#include "client/revision_compare_text.h"
#include "client/revision_history.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kHistoryUsage =
    "用法：kestrumctl req history ID|CODE [--page N] [--page-size N]";
constexpr std::string_view kDiffUsage = "用法：kestrumctl req diff ID|CODE A [B]";
constexpr std::string_view kRestoreUsage =
    "用法：kestrumctl req restore ID|CODE N --expected-version V";
constexpr std::string_view kExpectedVersionRequired =
    "恢复必须指定 --expected-version V（需求的当前版本号）";
constexpr std::string_view kLeftOutWarning = "警告：以下文档已不存在或不能再关联，未随版本恢复：";

// The rejected text is repeated in the message, since diff takes two such numbers and the user
// must see which one is wrong.
Result<int64_t> revisionNumber(const std::string& text) {
  auto v = parseInt64(text);
  if (!v || *v <= 0) return usageError("修订版本号应为正整数：" + text);
  return *v;
}

std::string revisionsPath(int64_t id) {
  return "/requirements/" + std::to_string(id) + "/revisions";
}

}  // namespace

Status revisionGet(Client& c, const std::string& requirement) {
  TRY_ASSIGN(int64_t version, revisionNumber(c.options.one("revision")));
  TRY_ASSIGN(int64_t id, requirementId(c, requirement));
  return getAndPrint(c, revisionsPath(id) + "/" + std::to_string(version));
}

Status revisionHistory(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kHistoryUsage));
  TRY(c.options.check("page page-size"));
  TRY_ASSIGN(PageOptions paging, pageOptions(c.options));
  TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
  TRY_ASSIGN(std::string answer, call(c, "GET", revisionsPath(id) + "?" + pageQuery(paging)));
  return printAnswer(c, answer, [&]() -> Result<std::string> {
    // Loaded inside the callback, so a failure to load the zone comes back as the callback's
    // error.
    TRY_ASSIGN(cctz::time_zone zone, timeutil::loadZone("Local"));
    return historyTable(answer, zone);
  });
}

Status revisionDiff(Client& c, const Args& args) {
  if (args.size() != 2 && args.size() != 3) return usageError(std::string(kDiffUsage));
  TRY(c.options.check(""));
  std::map<std::string, std::string> query;
  TRY_ASSIGN(int64_t from, revisionNumber(args[1]));
  query["from"] = std::to_string(from);
  // Without B the query has no "to" at all, and the service decides what A is compared with. Given
  // 3 and 5, the query is from=3&to=5.
  if (args.size() == 3) {
    TRY_ASSIGN(int64_t to, revisionNumber(args[2]));
    query["to"] = std::to_string(to);
  }
  TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
  const std::string path = "/requirements/" + std::to_string(id) + "/compare?" + encodeQuery(query);
  TRY_ASSIGN(std::string answer, call(c, "GET", path));
  return printAnswer(c, answer, [&] { return compareText(answer); });
}

Status revisionRestore(Client& c, const Args& args) {
  if (args.size() != 2) return usageError(std::string(kRestoreUsage));
  TRY(c.options.check("expected-version"));
  TRY_ASSIGN(int64_t version, revisionNumber(args[1]));
  // Two numbers are in play: the positional one names the revision to bring back and goes into the
  // path, while this one is the requirement's current version and goes into the body.
  auto expected = parseInt64(c.options.one("expected-version"));
  if (!expected || *expected <= 0) return usageError(std::string(kExpectedVersionRequired));
  TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
  const std::string body = "{\"version\":" + std::to_string(*expected) + "}";
  TRY_ASSIGN(
      std::string answer,
      call(c, "POST", revisionsPath(id) + "/" + std::to_string(version) + "/restore", &body));
  // Printed before the answer is parsed, so the user sees the result of the restore even if the
  // parsing below fails.
  TRY(print(c, answer));
  // The restore stands; documents it could not bring back are named so that nobody takes the
  // restored version for a full copy.
  TRY_ASSIGN(boost::json::value restored, parseAnswerObject(answer));
  std::string names;
  for (const auto& document : arrayOf(restored, "left_out_documents")) {
    if (!names.empty()) names += "、";
    // Two entries read like a.pdf（ID 7）、b.pdf（ID 9）; the ID tells apart documents with the same
    // name.
    names += textOf(document, "original_name") + "（ID " +
             std::to_string(integerOf(document, "id")) + "）";
  }
  if (names.empty()) return {};
  // The warning goes to the error stream, so the regular output holds the answer alone and can
  // still be read by a program. The command succeeds all the same.
  return writeOut(c.err, std::string(kLeftOutWarning) + names + "\n");
}

}  // namespace vantrel::client
