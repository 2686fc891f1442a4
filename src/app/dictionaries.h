// Reference data: the four administrator-maintained dictionaries, over HTTP and for the
// requirement save, which calls checkDict inside its own transaction. Tags are in tags.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

// One dictionary entry; the same record for all four dictionaries.
struct Dict {
  int64_t id = 0;
  std::string code;  // never changes after creation
  std::string name;
  int64_t sort_order = 0;
  bool enabled = false;  // false = retired: valid where already used, not selectable anew

  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &Dict::id), json::field("code", &Dict::code),
                      json::field("name", &Dict::name),
                      json::field("sort_order", &Dict::sort_order),
                      json::field("enabled", &Dict::enabled)};
  }
};

enum class DictTable { FunctionalDomains, Platforms, Models, RequirementTypes };

struct DictKind {
  DictTable table;
  std::string_view resource;  // URL name under /api/v1
  std::string_view tableName;
  bool generatedCode;  // codes of these dictionaries are random, never chosen by the client
};

// The only place where dictionary table names come from: statements are assembled from these.
inline constexpr DictKind kDictKinds[] = {
    {DictTable::FunctionalDomains, "functional-domains", "functional_domains", false},
    {DictTable::Platforms, "platforms", "platforms", true},
    {DictTable::Models, "models", "models", true},
    {DictTable::RequirementTypes, "requirement-types", "requirement_types", true},
};

const DictKind& dictKind(DictTable table);
// The dictionary behind a URL resource name; nullopt for any other name.
std::optional<DictTable> dictByResource(std::string_view resource);

inline constexpr std::string_view kMsgDictNameLabel = "名称";
inline constexpr size_t kDictNameLimit = 80;
inline constexpr std::string_view kMsgDictCodeChanged = "基础数据编码不可修改";
inline constexpr std::string_view kMsgDomainCodePattern =
    "功能域编码应以大写字母开头，包含 1 至 24 位大写字母或数字";
inline constexpr std::string_view kMsgDictDuplicate = "名称或编码已经存在";
inline constexpr std::string_view kMsgDictMissing = "所选基础数据不存在";
inline constexpr std::string_view kMsgDictDisabled = "不能新增对已停用基础数据的引用";

// Every entry of the table, enabled and disabled, by sort_order then id.
Result<std::vector<Dict>> listDicts(db::Conn& conn, DictTable table);
// Creates an entry from `input` (its id ignored; its code too for generated-code tables) and
// returns the new id. Fails 422 on the name or code rules, 409 on a duplicate code or name.
Result<int64_t> createDict(db::Conn& conn, DictTable table, const Dict& input);
// Replaces name, sort order and enabled flag of entry `id`; `input.code` must equal the stored
// code byte for byte. Fails with the no-rows result when the entry is missing, 422 / 409 as above.
Status updateDict(db::Conn& conn, DictTable table, int64_t id, const Dict& input);

// Whether entry `id` of `table` may be referenced by a save: it must exist, and unless the
// requirement already referenced it, be enabled. REQUIRES: runs in the caller's transaction.
Status checkDict(db::Conn& conn, DictTable table, int64_t id, bool alreadyReferenced);

// GET /{resource}: every entry of the dictionary named by the path, as listDicts gives them.
Status listDict(App& app, http::ResponseWriter& w, http::Request& r);
// POST /{resource} creates an entry, PUT /{resource}/{id} replaces one; both answer {"id"}.
Status saveDict(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
