// How commands find a dictionary entry (functional domain, platform, model, requirement type)
// from what the user typed: its code or name in any case, or its ID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "client/client.h"

namespace vantrel::client {

struct DictionaryEntry {
  int64_t id = 0;
  std::string code;
  std::string name;
};

// A list of dictionary entries or tags as the service answers it at `path`.
Result<std::vector<DictionaryEntry>> dictionaryEntries(Client& c, const std::string& path);

// The ID of the entry at `path` whose code or name is `text` (ignoring case), or whose ID it is.
// One entry's code matching another's name is ambiguous and refused.
Result<int64_t> dictionaryId(Client& c, std::string_view path, const std::string& text);

}  // namespace vantrel::client
