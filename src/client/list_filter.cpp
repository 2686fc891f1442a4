/*
 * Builds a request-body filter and a query map side by side from the parsed options, so that both
 * describe the same selection. Options with fixed or plain values are copied first; dictionary and
 * tag names are then resolved to IDs, one value at a time. The tables pair each option with its
 * filter key, and the first failure ends the work without a partial filter.
 */
#include "client/list_filter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/text.h"
#include "client/dictionary_ref.h"
#include "client/error.h"
#include "client/query.h"

namespace vantrel::client {

namespace {

// An option whose values name dictionary entries: the path to look them up under, the option, and
// the key that receives their IDs in both forms.
struct DictionaryKind {
  std::string_view path;
  std::string_view option;
  std::string_view filterKey;
};
constexpr std::array<DictionaryKind, 4> kDictionaryOptions = {{
    {"/functional-domains", "domain", "domain_ids"},
    {"/platforms", "platform", "platform_ids"},
    {"/models", "model", "model_ids"},
    {"/requirement-types", "type", "type_ids"},
}};

// Tags share one path and are told apart by namespace, so the same name may stand for different
// tags under --tag and --section-tag.
struct TagKind {
  std::string_view option;
  std::string_view ns;
  std::string_view filterKey;
};
constexpr std::array<TagKind, 2> kTagOptions = {{
    {"tag", "requirement", "tag_ids"},
    {"section-tag", "section", "section_tag_ids"},
}};

// Option name first, filter key second. The values are passed on as typed; nothing here checks a
// status, a date or a sort key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPlainFilters = {{
    {"keyword", "keyword"},
    {"status", "status"},
    {"from", "date_from"},
    {"to", "date_to"},
    {"sort-by", "sort_by"},
    {"sort-order", "sort_order"},
}};

// The values of --linked: requirements without any link, without an upstream, not verified.
constexpr std::array<std::string_view, 3> kLinkedFilters = {"none", "no_upstream", "unverified"};

}  // namespace

Result<ListFilter> listFilter(Client& c) {
  ListFilter f;
  // The trace filters go first: a wrong value is refused before any name costs a request.
  if (c.options.has("linked")) {
    const std::string linked = c.options.one("linked");
    if (std::find(kLinkedFilters.begin(), kLinkedFilters.end(), linked) == kLinkedFilters.end()) {
      return usageError("--linked 应为 none、no_upstream 或 unverified");
    }
    // object holds JSON text and query plain text: --linked none is stored with quotes in the
    // first and without them in the second.
    f.object["linked"] = jsonString(linked);
    f.query["linked"] = linked;
  }
  // --suspect=false acts like an absent option; false is never put into the filter.
  if (c.options.flag("suspect")) {
    f.object["suspect"] = "true";
    f.query["suspect"] = "true";
  }
  for (const auto& [option, key] : kPlainFilters) {
    // Presence decides, not content: --keyword= still stores an empty keyword.
    if (!c.options.has(option)) continue;
    f.object[std::string(key)] = jsonString(c.options.one(option));
    f.query[std::string(key)] = c.options.one(option);
  }
  auto addIds = [&](std::string_view key, const std::vector<int64_t>& ids) {
    // Without IDs the key is left out altogether, so an unused option adds no empty list.
    if (ids.empty()) return;
    f.object[std::string(key)] = idArray(ids);
    std::string joined;
    // IDs 3 and 8 become "3,8"; the comma is added only once joined has text.
    for (int64_t id : ids) joined += (joined.empty() ? "" : ",") + std::to_string(id);
    f.query[std::string(key)] = joined;
  };
  for (const auto& kind : kDictionaryOptions) {
    std::vector<int64_t> ids;
    // Nothing removes duplicates: a value given twice is resolved twice and its ID is listed
    // twice.
    for (const auto& value : c.options.all(kind.option)) {
      TRY_ASSIGN(int64_t id, dictionaryId(c, kind.path, value));
      ids.push_back(id);
    }
    addIds(kind.filterKey, ids);
  }
  for (const auto& kind : kTagOptions) {
    std::vector<int64_t> ids;
    for (const auto& value : c.options.all(kind.option)) {
      TRY_ASSIGN(std::vector<DictionaryEntry> tags,
                 dictionaryEntries(c, "/tags?" + encodeQuery({{"namespace", std::string(kind.ns)},
                                                              {"q", value}})));
      // The search answer alone is no match: the first tag whose name equals the value under
      // equalFold is taken, and later ones are ignored.
      std::optional<int64_t> id;
      for (const auto& t : tags) {
        if (!id && text::equalFold(t.name, value)) id = t.id;
      }
      // Dropping an unknown tag instead would select other requirements than those asked for.
      if (!id) return usageError("未找到标签：" + value);
      ids.push_back(*id);
    }
    addIds(kind.filterKey, ids);
  }
  return f;
}

}  // namespace vantrel::client
