/*
 * Resolves what the user typed into an API path, a record or an ID. requirementPath works on the
 * text alone and sends nothing, readRequirement fetches the record at such a path, and
 * requirementId combines them.
 */
#include "client/requirement_ref.h"

#include <optional>

#include "base/text.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/numbers.h"
#include "client/query.h"

namespace vantrel::client {

Result<std::string> requirementPath(const std::string& text) {
  if (auto id = parseInt64(text)) {
    // A number is never tried as a code, so "-3" fails here.
    if (*id <= 0) return usageError("需求 ID 必须大于 0");
    return "/requirements/" + std::to_string(*id);
  }
  // These characters would give the path another meaning, so they are refused rather than escaped.
  if (text.empty() || text.find_first_of("/\\?#") != std::string::npos) {
    return usageError("需求标识必须是内部 ID 或完整编号，例如 SYSTEM-0001");
  }
  return "/requirements/by-code/" + pathEscape(text::toUpper(text));
}

Result<CurrentRequirement> readRequirement(Client& c, const std::string& path) {
  TRY_ASSIGN(std::string answer, call(c, "GET", path));
  auto members = objectMembers(answer);
  if (!members) return invalidAnswer("expected an object");
  CurrentRequirement cur;
  cur.members = std::move(*members);
  // Both members are required; a record without an integer id or version is an invalid answer.
  for (auto [key, target] : {std::pair{"id", &cur.id}, std::pair{"version", &cur.version}}) {
    auto it = cur.members.find(key);
    std::optional<int64_t> v;
    if (it != cur.members.end()) v = integerValue(it->second);
    if (!v) return invalidAnswer(key);
    *target = *v;
  }
  return cur;
}

Result<int64_t> requirementId(Client& c, const std::string& text) {
  // Built even for a number, because this is where "0" is refused.
  TRY_ASSIGN(std::string path, requirementPath(text));
  // An ID goes to the service as it is: the call that follows answers 404 for a stranger.
  if (auto id = parseInt64(text)) return *id;
  TRY_ASSIGN(CurrentRequirement cur, readRequirement(c, path));
  return cur.id;
}

}  // namespace vantrel::client
