/*
 * Turns the link and trace subcommands into service calls. The handlers check the word count and
 * options, resolve an ID or code to a numeric ID where a requirement is named, build a path from
 * it and print the answer. linkCommand strips the subcommand word and hands the rest to add or
 * onLink; the listing, the trace and the summary give printAnswer a callback that builds their
 * text form. TRY and TRY_ASSIGN leave a handler at the first failure, so the order of the lines
 * decides which error is reported and whether a request was already sent.
 */
#include "client/link_commands.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/json_writer.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/links_table.h"
#include "client/numbers.h"
#include "client/query.h"
#include "client/raw_json.h"
#include "client/requirement_ref.h"
#include "client/trace_summary_table.h"
#include "client/trace_tree.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kAddUsage =
    "用法：kestrumctl req link add ID|CODE --role derives|verifies|relates --to ID|CODE";
constexpr std::string_view kRemoveUsage = "用法：kestrumctl req link rm ID|CODE LINK_ID";
constexpr std::string_view kReviewUsage = "用法：kestrumctl req link review ID|CODE LINK_ID";
constexpr std::string_view kLinksUsage = "用法：kestrumctl req links ID|CODE";
constexpr std::string_view kTraceUsage = "用法：kestrumctl req trace ID|CODE [--up] [--depth N]";
constexpr std::string_view kSummaryUsage = "用法：kestrumctl trace summary";
constexpr std::string_view kBadRole = "--role 应为 derives、verifies 或 relates";
constexpr std::string_view kBadDepth = "--depth 应为 1 到 10 的整数";

constexpr std::array<std::string_view, 3> kRoles = {"derives", "verifies", "relates"};
constexpr int64_t kMaxDepth = 10;

std::string linksPath(int64_t id) {
  return "/requirements/" + std::to_string(id) + "/links";
}

// Zero and negatives are refused along with text that is no number: "+7" gives 7, "0" and "7x" are
// usage errors. The path is built from the number, so the typed spelling never reaches it.
Result<int64_t> linkId(const std::string& text) {
  auto v = parseInt64(text);
  if (!v || *v <= 0) return usageError("追溯关系 ID 应为正整数：" + text);
  return *v;
}

// The positional argument becomes the source in the path and --to the target in the body, so
// swapping them reverses the link. A missing --role reads as "" and fails the role test, while a
// missing --to gives the usage line.
Status add(Client& c, const Args& args) {
  if (args.size() != 1 || !c.options.has("to")) return usageError(std::string(kAddUsage));
  TRY(c.options.check("role to"));
  const std::string role = c.options.one("role");
  if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end()) {
    return usageError(std::string(kBadRole));
  }
  // Both names are checked before the first of them costs a request.
  TRY(requirementPath(args[0]));
  TRY(requirementPath(c.options.one("to")));
  TRY_ASSIGN(int64_t source, requirementId(c, args[0]));
  TRY_ASSIGN(int64_t target, requirementId(c, c.options.one("to")));
  json::Writer w;
  w.beginObject();
  w.key("role");
  w.string(role);
  w.key("target_id");
  w.integer(target);
  w.endObject();
  // call takes the body by pointer, so the text needs a named string that lives through the call.
  const std::string body = w.take();
  TRY_ASSIGN(std::string answer, call(c, "POST", linksPath(source), &body));
  return print(c, answer);
}

// rm and review: a link of the requirement, named by its ID.
Status onLink(Client& c, const Args& args, std::string_view usage, bool review) {
  if (args.size() != 2) return usageError(std::string(usage));
  TRY(c.options.check(""));
  // The path is dropped, since only the check of the name matters here. linkId follows, so a bad
  // link ID is reported before requirementId can cost a request.
  TRY(requirementPath(args[0]));
  TRY_ASSIGN(int64_t link, linkId(args[1]));
  TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
  // Requirement 12 and link 7 give /requirements/12/links/7; removal sends DELETE to it, review
  // posts to the same path plus /review.
  const std::string path = linksPath(id) + "/" + std::to_string(link);
  const std::string empty = "{}";
  TRY_ASSIGN(std::string answer,
             review ? call(c, "POST", path + "/review", &empty) : call(c, "DELETE", path));
  return print(c, answer);
}

}  // namespace

Status linkCommand(Client& c, const Args& args) {
  if (args.empty()) return usageError("需要 req link 子命令：add、rm 或 review");
  const std::string& sub = args[0];
  // Leaves out the subcommand word, so args[0] in the handlers is the requirement and their size
  // checks count only what follows.
  const Args rest(args.begin() + 1, args.end());
  if (sub == "add") return add(c, rest);
  if (sub == "rm") return onLink(c, rest, kRemoveUsage, false);
  if (sub == "review") return onLink(c, rest, kReviewUsage, true);
  return usageError("未知 req link 子命令：" + sub);
}

Status linksList(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kLinksUsage));
  TRY(c.options.check(""));
  // JSON output needs just the numeric ID, so the requirement's own record is not read for it.
  if (c.options.json) {
    TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
    return getAndPrint(c, linksPath(id));
  }
  // The table names the requirement and needs its version: the incoming tracked links were
  // confirmed against it.
  TRY_ASSIGN(std::string path, requirementPath(args[0]));
  TRY_ASSIGN(CurrentRequirement cur, readRequirement(c, path));
  LinkedRequirement self;
  self.version = cur.version;
  // Both fields are filled by the same steps through pointers. A missing member leaves its field
  // empty and one without a string value becomes "", so neither stops the listing.
  for (auto [key, target] :
       {std::pair{"requirement_code", &self.code}, std::pair{"name", &self.name}}) {
    auto it = cur.members.find(key);
    if (it != cur.members.end()) *target = stringValue(it->second).value_or("");
  }
  TRY_ASSIGN(std::string answer, call(c, "GET", linksPath(cur.id)));
  // The callback holds answer and self by reference, so it is usable only until this function
  // returns.
  return printAnswer(c, answer, [&] { return linksTable(answer, self); });
}

Status requirementTrace(Client& c, const Args& args) {
  if (args.size() != 1) return usageError(std::string(kTraceUsage));
  TRY(c.options.check("up depth"));
  // Absent options add no parameter: --up --depth 3 fills direction and depth, while --up=false
  // alone leaves the map empty and the path without a "?".
  std::map<std::string, std::string> query;
  if (c.options.flag("up")) query["direction"] = "up";
  if (c.options.has("depth")) {
    auto depth = parseInt64(c.options.one("depth"));
    // Checked before the lookup, so 0, 11 or "abc" fails without a request. What is sent is the
    // parsed number: "+05" goes out as 5.
    if (!depth || *depth < 1 || *depth > kMaxDepth) return usageError(std::string(kBadDepth));
    query["depth"] = std::to_string(*depth);
  }
  TRY_ASSIGN(int64_t id, requirementId(c, args[0]));
  std::string path = "/requirements/" + std::to_string(id) + "/trace";
  if (!query.empty()) path += "?" + encodeQuery(query);
  TRY_ASSIGN(std::string answer, call(c, "GET", path));
  return printAnswer(c, answer, [&] { return traceTree(answer); });
}

Status trace(Client& c, const Args& args) {
  if (args.empty()) return usageError("需要 trace 子命令：summary");
  if (args[0] != "summary") return usageError("未知 trace 子命令：" + args[0]);
  // Extra words are tested after the name, so "trace foo bar" is reported as an unknown subcommand
  // and not with the usage line.
  if (args.size() != 1) return usageError(std::string(kSummaryUsage));
  TRY(c.options.check(""));
  TRY_ASSIGN(std::string answer, call(c, "GET", "/trace/summary"));
  return printAnswer(c, answer, [&] { return traceSummaryTable(answer); });
}

}  // namespace vantrel::client
