/*
 * Fetches a list of entries from the service and resolves typed text to one entry's ID. The lookup
 * loads the list with a single GET and does all matching locally, codes and names first, numbers
 * last.
 */
#include "client/dictionary_ref.h"

#include <set>

#include "base/text.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/numbers.h"
#include "client/raw_json.h"

namespace vantrel::client {

Result<std::vector<DictionaryEntry>> dictionaryEntries(Client& c, const std::string& path) {
  TRY_ASSIGN(std::string answer, call(c, "GET", path));
  auto items = arrayElements(answer);
  if (!items) return invalidAnswer("expected an array");
  std::vector<DictionaryEntry> out;
  for (const auto& item : *items) {
    auto members = objectMembers(item);
    if (!members) return invalidAnswer("expected an object");
    DictionaryEntry e;
    if (auto id = members->find("id"); id != members->end()) {
      auto v = integerValue(id->second);
      if (!v) return invalidAnswer("id");
      e.id = *v;
    }
    // A missing or null code or name stays empty; one that cannot be read as a string fails the
    // whole list.
    for (auto [key, target] : {std::pair{"code", &e.code}, std::pair{"name", &e.name}}) {
      if (auto m = members->find(key); m != members->end() && m->second != "null") {
        auto v = stringValue(m->second);
        if (!v) return invalidAnswer(key);
        *target = text::repairUtf8(*v);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<int64_t> dictionaryId(Client& c, std::string_view path, const std::string& text) {
  TRY_ASSIGN(std::vector<DictionaryEntry> list, dictionaryEntries(c, std::string(path)));
  // Collects distinct IDs, so an entry listed twice under one ID is not taken for an ambiguity.
  std::set<int64_t> found;
  for (const auto& e : list) {
    if (text::equalFold(e.code, text) || text::equalFold(e.name, text)) found.insert(e.id);
  }
  if (found.size() == 1) return *found.begin();
  if (found.size() > 1) return usageError("名称或编码有歧义，请使用内部 ID：" + text);
  // Reached only when no code or name matched: "12" picks the entry coded "12" before the one with
  // ID 12. An ID absent from the list is refused.
  if (auto id = parseInt64(text)) {
    for (const auto& e : list) {
      if (e.id == *id) return *id;
    }
  }
  return usageError("未找到字典项：" + text);
}

}  // namespace vantrel::client
