/*
 * Runs the baseline subcommands: the first argument picks a handler, which gets the rest. A
 * handler checks its argument count and options, resolves a baseline reference to an ID where it
 * takes one, then calls the service. TRY leaves at the first failure, so later steps do not run.
 * Listing, showing and comparing print text unless --json is set; creating, renaming and removing
 * print the JSON answer either way, and exporting saves a file.
 */
#include "client/baseline_commands.h"

#include <map>

#include "base/time.h"
#include "client/api_call.h"
#include "client/baseline_compare_text.h"
#include "client/baseline_ref.h"
#include "client/baseline_table.h"
#include "client/download.h"
#include "client/error.h"
#include "client/list_filter.h"
#include "client/page_options.h"
#include "client/query.h"
#include "client/raw_json.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kCreateUsage =
    "用法：kestrumctl baseline create --name NAME [--description TEXT] [查询选项]";
constexpr std::string_view kListUsage = "用法：kestrumctl baseline list [--page N] [--page-size N]";
constexpr std::string_view kShowUsage =
    "用法：kestrumctl baseline show ID|NAME [--page N] [--page-size N]";
constexpr std::string_view kCompareUsage = "用法：kestrumctl baseline compare ID|NAME [ID|NAME]";
constexpr std::string_view kExportUsage =
    "用法：kestrumctl baseline export ID|NAME --output FILE.xlsx";
constexpr std::string_view kRenameUsage =
    "用法：kestrumctl baseline rename ID|NAME [--name NAME] [--description TEXT]";
constexpr std::string_view kRemoveUsage = "用法：kestrumctl baseline rm ID|NAME";
// Sent to the service as the value of `with`, so it is not a display text to translate.
constexpr std::string_view kCurrent = "current";

// The members --name and --description set, as the create and rename bodies carry them.
JsonMembers namingMembers(const Options& options) {
  JsonMembers body;
  for (const char* key : {"name", "description"}) {
    // An option that was not given leaves its key out of the body altogether, so a rename with
    // --name alone says nothing about the description.
    if (options.has(key)) body[key] = jsonString(options.one(key));
  }
  return body;
}

// Without any filter option the service freezes every active requirement.
Status create(Client& c, const Args& args) {
  if (!args.empty() || !c.options.has("name")) return usageError(std::string(kCreateUsage));
  // The blank after "description" keeps it apart from the first filter option in the joined list.
  TRY(c.options.check("name description " + std::string(kFilterOptions)));
  TRY_ASSIGN(ListFilter filter, listFilter(c));
  JsonMembers body = namingMembers(c.options);
  // Member values are JSON text already, so the encoded filter nests as an object and not as a
  // quoted string.
  if (!filter.object.empty()) body["filter"] = encodeMembers(filter.object);
  const std::string text = encodeMembers(body);
  TRY_ASSIGN(std::string answer, call(c, "POST", "/baselines", &text));
  return print(c, answer);
}

Status list(Client& c, const Args& args) {
  if (!args.empty()) return usageError(std::string(kListUsage));
  TRY(c.options.check("page page-size"));
  TRY_ASSIGN(PageOptions paging, pageOptions(c.options));
  TRY_ASSIGN(std::string answer, call(c, "GET", "/baselines?" + pageQuery(paging)));
  // With --json the lambda never runs, so a local zone that fails to load cannot spoil that
  // output.
  return printAnswer(c, answer, [&]() -> Result<std::string> {
    TRY_ASSIGN(cctz::time_zone zone, timeutil::loadZone("Local"));
    return baselineListTable(answer, zone);
  });
}

// The facts and one page of the requirements; with --json both answers in one object.
Status show(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kShowUsage));
  TRY(c.options.check("page page-size"));
  TRY_ASSIGN(PageOptions paging, pageOptions(c.options));
  // An argument of digits alone is taken as an ID without a lookup, so "2024" is never matched
  // against names. Any other text is searched for page by page, which can cost several requests.
  TRY_ASSIGN(int64_t id, baselineId(c, args[0]));
  TRY_ASSIGN(std::string facts, call(c, "GET", baselinePath(id)));
  TRY_ASSIGN(std::string page,
             call(c, "GET", baselinePath(id) + "/requirements?" + pageQuery(paging)));
  // Joining by hand gives valid JSON because call() has checked that each part is one complete
  // value.
  const std::string both = "{\"baseline\":" + facts + ",\"requirements\":" + page + "}";
  return printAnswer(c, both, [&]() -> Result<std::string> {
    TRY_ASSIGN(cctz::time_zone zone, timeutil::loadZone("Local"));
    return baselineShowText(facts, page, zone);
  });
}

// One argument compares that baseline with the current state, two compare the first with the
// second: "compare 3" asks /baselines/3/compare with "current", "compare 3 5" asks it with "5".
Status compare(Client& c, const Args& args) {
  if (args.size() != 1 && args.size() != 2) return usageError(std::string(kCompareUsage));
  TRY(c.options.check(""));
  TRY_ASSIGN(int64_t from, baselineId(c, args[0]));
  std::string with(kCurrent);
  if (args.size() == 2) {
    // Resolved after the first reference, so a bad first one ends the command before this lookup
    // is made.
    TRY_ASSIGN(int64_t to, baselineId(c, args[1]));
    with = std::to_string(to);
  }
  TRY_ASSIGN(std::string answer,
             call(c, "GET", baselinePath(from) + "/compare?" + encodeQuery({{"with", with}})));
  return printAnswer(c, answer, [&] { return baselineCompareText(answer); });
}

Status exportBaseline(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kExportUsage));
  TRY(c.options.check("output"));
  // Refused before the name costs a request: the workbook never goes to standard output.
  const std::string output = c.options.one("output");
  if (output.empty() || output == "-") return usageError(std::string(kExportUsage));
  TRY_ASSIGN(int64_t id, baselineId(c, args[0]));
  // Named because the request body is passed by pointer and must live until download returns.
  const std::string all = "{}";
  return download(c, "POST", baselinePath(id) + "/export", &all, output, true);
}

Status rename(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kRenameUsage));
  TRY(c.options.check("name description"));
  const JsonMembers body = namingMembers(c.options);
  // With neither option there is nothing to change; refusing here saves the requests a name lookup
  // would cost.
  if (body.empty()) return usageError(std::string(kRenameUsage));
  TRY_ASSIGN(int64_t id, baselineId(c, args[0]));
  const std::string text = encodeMembers(body);
  TRY_ASSIGN(std::string answer, call(c, "PATCH", baselinePath(id), &text));
  return print(c, answer);
}

Status remove(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kRemoveUsage));
  TRY(c.options.check(""));
  // No confirmation is asked: once the reference resolves, the DELETE is sent.
  TRY_ASSIGN(int64_t id, baselineId(c, args[0]));
  TRY_ASSIGN(std::string answer, call(c, "DELETE", baselinePath(id)));
  return print(c, answer);
}

}  // namespace

Status baseline(Client& c, const Args& args) {
  if (args.empty()) {
    return usageError("需要 baseline 子命令：create、list、show、compare、export、rename 或 rm");
  }
  const std::string& sub = args[0];
  // Drops the subcommand, so args[0] in a handler is its first own argument. The empty check above
  // makes begin() + 1 valid.
  const Args rest(args.begin() + 1, args.end());
  if (sub == "create") return create(c, rest);
  if (sub == "list") return list(c, rest);
  if (sub == "show") return show(c, rest);
  if (sub == "compare") return compare(c, rest);
  // `export` is a C++ keyword, hence the longer function name.
  if (sub == "export") return exportBaseline(c, rest);
  if (sub == "rename") return rename(c, rest);
  if (sub == "rm") return remove(c, rest);
  return usageError("未知 baseline 子命令：" + sub);
}

}  // namespace vantrel::client
