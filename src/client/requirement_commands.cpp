// req list|get|create|update|status|export; the revision commands live beside. Names typed by the
// user become IDs here, input files may use aliases, an update file is a patch merged onto the
// record just read, and
// --all walks every page while checking that the result set holds still.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

#include "base/text.h"
#include "client/api_call.h"
#include "client/commands.h"
#include "client/dictionary_ref.h"
#include "client/download.h"
#include "client/error.h"
#include "client/input_file.h"
#include "client/link_commands.h"
#include "client/list_filter.h"
#include "client/numbers.h"
#include "client/page_options.h"
#include "client/query.h"
#include "client/raw_json.h"
#include "client/requirement_list_all.h"
#include "client/requirement_ref.h"
#include "client/revision_commands.h"

namespace vantrel::client {

namespace {

// The keys an input file may hold; prepareAliases refuses others. The first five are aliases that
// it rewrites before anything is saved. Keep the count exact: a larger one would still compile and
// leave empty entries, which would let an empty key through.
constexpr std::array<std::string_view, 19> kInputKeys = {
    "domain",    "type",         "platforms",      "models",         "description",
    "domain_id", "type_id",      "name",           "status",         "registered_on",
    "sections",  "platform_ids", "model_ids",      "platform_scope", "model_scope",
    "tags",      "document_ids", "submission_key", "version"};

// Stands for every platform or model when it is the sole name in the array.
constexpr std::string_view kAll = "所有";

constexpr std::string_view kVersionRequired =
    "更新必须指定 --expected-version N，或在文件中提供正整数 version";

// Zero, negative numbers and text that is not a 64-bit integer share one message, so callers need
// no range check of their own.
Result<int64_t> positiveVersion(const std::string& text) {
  auto v = parseInt64(text);
  if (!v || *v <= 0) return usageError(std::string(kVersionRequired));
  return *v;
}

Status list(Client& c, const Args& args) {
  if (!args.empty()) return usageError("查询不接受位置参数");
  TRY(c.options.check(
      "keyword domain platform model type tag section-tag status from to sort-by sort-order page "
      "page-size all suspect linked"));
  TRY_ASSIGN(ListFilter filter, listFilter(c));
  TRY_ASSIGN(PageOptions paging, pageOptions(c.options));
  // The full walk starts at page 1 and sets the page itself, so a chosen page would have no
  // effect. --page-size remains valid with --all and sets the size of the pages fetched.
  if (c.options.flag("all") && c.options.has("page")) {
    return usageError("--all 不能与 --page 同时使用");
  }
  if (c.options.flag("all")) return listAll(c, std::move(filter.query), paging.page_size);
  filter.query["page"] = std::to_string(paging.page);
  filter.query["page_size"] = std::to_string(paging.page_size);
  return getAndPrint(c, "/requirements?" + encodeQuery(filter.query));
}

Status exportRequirements(Client& c, const Args& args) {
  if (!args.empty()) return usageError("查询不接受位置参数");
  TRY(c.options.check(
      "keyword domain platform model type tag section-tag status from to sort-by sort-order "
      "output suspect linked"));
  TRY_ASSIGN(ListFilter filter, listFilter(c));
  // The export takes its filter as a JSON object in the body, so it uses filter.object where list
  // uses filter.query. There is no paging here, and the paging options are not among those
  // accepted.
  const std::string body = "{\"filter\":" + encodeMembers(filter.object) + "}";
  return download(c, "POST", "/requirements/export", &body, c.options.one("output"), true);
}

Status get(Client& c, const Args& args) {
  if (args.size() != 1) return usageError("用法：kestrumctl req get ID|CODE");
  TRY(c.options.check("revision"));
  // revisionGet resolves the requirement itself, so the typed text is passed on unchanged.
  if (c.options.has("revision")) return revisionGet(c, args[0]);
  TRY_ASSIGN(std::string path, requirementPath(args[0]));
  return getAndPrint(c, path);
}

// The `id`s of a list of objects in the record.
Result<std::string> idsOf(const JsonMembers& record, const std::string& key) {
  // A missing or null list gives "[]". Otherwise the order is kept: [{"id":3},{"id":5}] gives
  // "[3,5]". One element without an integer id fails the whole call, since skipping it would drop
  // a link from the record when the update is written.
  std::vector<int64_t> ids;
  auto it = record.find(key);
  if (it != record.end() && it->second != "null") {
    auto list = arrayElements(it->second);
    if (!list) return invalidAnswer(key);
    for (const auto& item : *list) {
      auto members = objectMembers(item);
      std::optional<int64_t> id;
      if (members) {
        if (auto m = members->find("id"); m != members->end()) id = integerValue(m->second);
      }
      if (!id) return invalidAnswer(key + ".id");
      ids.push_back(*id);
    }
  }
  return idArray(ids);
}

Status status(Client& c, const Args& args) {
  if (args.size() != 1) {
    return usageError(
        "用法：kestrumctl req status ID|CODE --status active|inactive --expected-version N");
  }
  TRY(c.options.check("status expected-version"));
  TRY_ASSIGN(int64_t version, positiveVersion(c.options.one("expected-version")));
  const std::string wanted = c.options.one("status");
  if (wanted != "active" && wanted != "inactive") {
    return usageError("状态应为 active 或 inactive");
  }
  TRY_ASSIGN(std::string path, requirementPath(args[0]));
  // This read turns a code into the numeric ID that the status path needs. The version sent below
  // is the one the user gave, not the one just read, so the request still states which version the
  // user had seen.
  TRY_ASSIGN(CurrentRequirement cur, readRequirement(c, path));
  const std::string body =
      "{\"status\":" + jsonString(wanted) + ",\"version\":" + std::to_string(version) + "}";
  const std::string own = "/requirements/" + std::to_string(cur.id);
  TRY(call(c, "PATCH", own + "/status", &body));
  // Prints the record as it stands after the change, read again by ID.
  return getAndPrint(c, own);
}

// Rewrites the input in place so that no alias key remains: names become IDs, missing scopes are
// filled in and a description becomes a section. save runs it for both create and update. After an
// error the map may be half rewritten, so the caller must drop it, as save does.
Status prepareAliases(Client& c, JsonMembers& input) {
  for (const auto& [key, value] : input) {
    if (std::find(kInputKeys.begin(), kInputKeys.end(), key) == kInputKeys.end()) {
      return usageError("输入包含不支持的字段：" + key);
    }
  }
  auto both = [](std::string_view alias, std::string_view idKey) {
    return usageError(std::string(alias) + " 和 " + std::string(idKey) + " 不能同时提供");
  };
  for (auto [alias, path, idKey] : {std::tuple{"domain", "/functional-domains", "domain_id"},
                                    std::tuple{"type", "/requirement-types", "type_id"}}) {
    auto it = input.find(alias);
    if (it == input.end()) continue;
    // An alias together with its ID key is refused, even if both would mean the same entry, so
    // neither silently wins.
    if (input.count(idKey)) return both(alias, idKey);
    auto name = stringValue(it->second);
    if (!name || name->empty()) {
      return usageError(std::string(alias) + " 必须为名称或编码字符串");
    }
    TRY_ASSIGN(int64_t id, dictionaryId(c, path, *name));
    // The name was copied out above, so erasing the alias, which invalidates the iterator, is
    // harmless. With an ID of 7, "domain" is replaced by "domain_id": 7.
    input.erase(alias);
    input[idKey] = std::to_string(id);
  }
  for (auto [alias, path, idsKey, scopeKey] :
       {std::tuple{"platforms", "/platforms", "platform_ids", "platform_scope"},
        std::tuple{"models", "/models", "model_ids", "model_scope"}}) {
    if (auto it = input.find(alias); it != input.end()) {
      if (input.count(idsKey)) return both(alias, idsKey);
      const std::string notNames = std::string(alias) + " 必须是名称数组";
      auto list = arrayElements(it->second);
      if (!list) return usageError(notNames);
      std::vector<std::string> names;
      for (const auto& element : *list) {
        auto name = stringValue(element);
        if (!name) return usageError(notNames);
        names.push_back(*name);
      }
      std::vector<int64_t> ids;
      // The word for all names no dictionary entry, so it is never looked up. It leaves ids empty,
      // which writes "[]" and leads to the scope "all" below. Next to other names it would
      // contradict them, hence the error.
      const bool all = std::find(names.begin(), names.end(), kAll) != names.end();
      if (all && names.size() > 1) return usageError("所有与具体项不能同时选择");
      if (!all) {
        for (const auto& name : names) {
          TRY_ASSIGN(int64_t id, dictionaryId(c, path, name));
          ids.push_back(id);
        }
      }
      input.erase(alias);
      input[idsKey] = idArray(ids);
    }
    // Runs for lists built from names just above as well as for ID lists given directly in the
    // file, so both get the same check and the same default scope.
    if (auto it = input.find(idsKey); it != input.end()) {
      auto list = arrayElements(it->second);
      bool integers = list.has_value();
      for (size_t i = 0; integers && i < list->size(); ++i) {
        integers = integerValue((*list)[i]).has_value();
      }
      if (!integers) return usageError(std::string(idsKey) + " 必须是 ID 数组");
      // A scope given in the file wins. Otherwise [] means "all" and [4] means "selected". In an
      // update this default also replaces the record's scope, which keeps scope and IDs in step.
      if (!input.count(scopeKey)) input[scopeKey] = jsonString(list->empty() ? "all" : "selected");
    }
  }
  if (auto it = input.find("description"); it != input.end()) {
    if (input.count("sections")) return usageError("description 和 sections 不能同时提供");
    auto html = stringValue(it->second);
    if (!html) return usageError("description 必须为 HTML 字符串");
    // Builds a section list with one default section, which is what create sends. For an update,
    // save replaces it with the record's own sections so that the others are not lost.
    input["sections"] =
        "[{\"content_html\":" + jsonString(*html) + ",\"is_default\":true,\"tag\":\"\"}]";
    input.erase("description");
  }
  return {};
}

// The record's sections with the default section's HTML replaced by `html`.
Result<std::string> withDescription(const std::string& sections, const std::string& html) {
  auto list = arrayElements(sections);
  if (!list) return invalidAnswer("sections");
  std::string out = "[";
  bool replaced = false;
  for (size_t i = 0; i < list->size(); ++i) {
    std::string section = (*list)[i];
    auto members = objectMembers(section);
    if (!members) return invalidAnswer("sections");
    // The raw text is compared, so this matches the JSON literal true and not the string "true".
    // The flag limits the change to the first default section; the rest keep their exact text.
    if (!replaced && members->count("is_default") && (*members)["is_default"] == "true") {
      (*members)["content_html"] = jsonString(html);
      // The old content_text must not travel with the new HTML, so it is left out.
      members->erase("content_text");
      section = encodeMembers(*members);
      replaced = true;
    }
    out += (i ? "," : "") + section;
  }
  return out + "]";
}

// Create and update share the file reading, the alias handling and the final read. In between,
// create settles the submission key and fills in defaults before a POST, while update compares
// versions and merges the file onto the current record before a PUT. Nothing is written until all
// local checks have passed.
Status save(Client& c, const std::string& sub, const Args& args) {
  const bool create = sub == "create";
  if (args.size() != (create ? 0u : 1u)) {
    return usageError(
        "用法：req create --file FILE --request-id KEY；req update ID|CODE --file FILE "
        "--expected-version N");
  }
  TRY(c.options.check(create ? "file request-id" : "file expected-version"));
  TRY_ASSIGN(JsonMembers input, readJSON(c));
  if (create) {
    std::string key = c.options.one("request-id");
    if (auto it = input.find("submission_key"); it != input.end()) {
      auto fileKey = stringValue(it->second);
      if (!fileKey) return usageError("submission_key 必须为字符串");
      // The key may come from the option or the file. If both are present they must agree; without
      // the option there is nothing to compare and the file's key is used.
      if (c.options.has("request-id") && *fileKey != key) {
        return usageError("--request-id 与文件 submission_key 不一致");
      }
      key = *fileKey;
    }
    // Trimming serves just to detect a blank key; the key is sent with its blanks intact.
    if (text::trimSpace(key).empty()) {
      return usageError("新建需要 --request-id KEY 或文件 submission_key；重试时使用相同键和内容");
    }
    input["submission_key"] = jsonString(key);
  } else if (input.count("submission_key")) {
    return usageError("更新文件不需要 submission_key");
  }
  // Must come before prepareAliases, which erases the description; the update branch needs the
  // HTML again. A description that is not a string gives nothing here and is reported by
  // prepareAliases.
  const auto description =
      input.find("description") != input.end() ? stringValue(input["description"]) : std::nullopt;
  TRY(prepareAliases(c, input));

  std::string answer;
  if (create) {
    if (!input.count("status")) input["status"] = jsonString("active");
    if (!input.count("registered_on")) {
      // The default date comes from the service, not from the local clock, and costs a request
      // just when the file leaves registered_on out.
      TRY_ASSIGN(std::string config, call(c, "GET", "/config"));
      auto members = objectMembers(config);
      std::optional<std::string> today;
      if (members && members->count("today")) today = stringValue((*members)["today"]);
      if (!today) return invalidAnswer("today");
      input["registered_on"] = jsonString(*today);
    }
    const std::string body = encodeMembers(input);
    TRY_ASSIGN(answer, call(c, "POST", "/requirements", &body));
  } else {
    std::string expected = c.options.one("expected-version");
    if (auto it = input.find("version"); it != input.end()) {
      auto fileVersion = integerValue(it->second);
      if (!fileVersion) return usageError("version 必须为正整数");
      if (c.options.has("expected-version") && expected != std::to_string(*fileVersion)) {
        return usageError("--expected-version 与文件 version 不一致");
      }
      expected = std::to_string(*fileVersion);
    }
    // Checks the number from either source, so a version of 0 in the file is refused here as well.
    TRY_ASSIGN(int64_t version, positiveVersion(expected));
    TRY_ASSIGN(std::string path, requirementPath(args[0]));
    TRY_ASSIGN(CurrentRequirement cur, readRequirement(c, path));
    // Stops before writing if the record has moved on: an expected version of 4 against a record
    // at 5 is a conflict. Without this, the merge below would mix the file with a state the user
    // never saw.
    if (version != cur.version) {
      return conflictError(kCodeConflict, "需求已更新，请重新读取并比对修订号");
    }
    JsonMembers& rec = cur.members;
    if (description) {
      // Overwrites the single section made by prepareAliases with the record's full list. If the
      // record has no sections member, the lookup yields empty text, which is not an array and
      // ends as an invalid answer.
      TRY_ASSIGN(input["sections"], withDescription(rec["sections"], *description));
    }
    JsonMembers body;
    // The PUT body starts from the record, so fields the file does not mention keep their values.
    // A member the record lacks is sent as null.
    for (const char* key : {"domain_id", "name", "status", "type_id", "registered_on", "sections",
                            "platform_scope", "model_scope", "tags"}) {
      body[key] = rec.count(key) ? rec[key] : "null";
    }
    body["version"] = std::to_string(version);
    // The record lists these as objects, while the body takes bare IDs.
    TRY_ASSIGN(body["platform_ids"], idsOf(rec, "platforms"));
    TRY_ASSIGN(body["model_ids"], idsOf(rec, "models"));
    TRY_ASSIGN(body["document_ids"], idsOf(rec, "documents"));
    // Must come last so that the file wins. With a record named A and tagged X, a file holding
    // just the name B gives name B and tag X. Arrays are replaced whole, not combined. A version
    // in the file equals the one already set. The values are moved out, so input is spent
    // afterwards.
    for (auto& [key, value] : input) body[key] = std::move(value);
    const std::string text = encodeMembers(body);
    TRY_ASSIGN(answer, call(c, "PUT", "/requirements/" + std::to_string(cur.id), &text));
  }
  // Only the ID is taken from the answer; what the user sees is the record read afresh.
  auto saved = objectMembers(answer);
  std::optional<int64_t> id;
  if (saved && saved->count("id")) id = integerValue((*saved)["id"]);
  if (!id) return invalidAnswer("id");
  return getAndPrint(c, "/requirements/" + std::to_string(*id));
}

}  // namespace

Status requirements(Client& c, const Args& args) {
  if (args.empty()) return usageError("需要 req 子命令，请运行 kestrumctl req --help");
  const std::string& sub = args[0];
  // The subcommand word is cut off, so handlers count just their own arguments. The emptiness
  // check above makes begin() + 1 valid.
  const Args rest(args.begin() + 1, args.end());
  if (sub == "list") return list(c, rest);
  if (sub == "export") return exportRequirements(c, rest);
  if (sub == "get") return get(c, rest);
  if (sub == "status") return status(c, rest);
  if (sub == "create" || sub == "update") return save(c, sub, rest);
  if (sub == "history") return revisionHistory(c, rest);
  if (sub == "diff") return revisionDiff(c, rest);
  if (sub == "restore") return revisionRestore(c, rest);
  if (sub == "link") return linkCommand(c, rest);
  if (sub == "links") return linksList(c, rest);
  if (sub == "trace") return requirementTrace(c, rest);
  return usageError("未知 req 子命令：" + sub);
}

}  // namespace vantrel::client
