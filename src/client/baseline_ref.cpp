#include "client/baseline_ref.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "client/answer_view.h"
#include "client/api_call.h"
#include "client/error.h"
#include "client/numbers.h"

namespace vantrel::client {

namespace {

// The largest page the service gives: a name costs as few requests as it can.
constexpr int64_t kLookupPageSize = 100;

constexpr std::string_view kBadId = "基线 ID 应为正整数：";
constexpr std::string_view kNoReference = "基线标识必须是 ID 或名称";
constexpr std::string_view kUnknownName = "未找到基线：";

bool allDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

std::string baselinePath(int64_t id) {
  return "/baselines/" + std::to_string(id);
}

Result<int64_t> baselineId(Client& c, const std::string& text) {
  if (allDigits(text)) {
    auto id = parseInt64(text);
    if (!id || *id <= 0) return usageError(std::string(kBadId) + text);
    return *id;
  }
  // Names are stored trimmed; blanks typed around one would only make it miss.
  const std::string_view name = text::trimSpace(text);
  if (name.empty()) return usageError(std::string(kNoReference));
  std::string answer;
  for (int64_t page = 1;; ++page) {
    TRY(callInto(
        c, "GET",
        "/baselines?page=" + std::to_string(page) + "&page_size=" + std::to_string(kLookupPageSize),
        answer));
    TRY_ASSIGN(boost::json::value list, parseAnswerObject(answer));
    const auto& items = arrayOf(list, "items");
    for (const auto& item : items) {
      if (textOf(item, "name") == name) return integerOf(item, "id");
    }
    // The walk ends at a short page or once the total is covered.
    if (int64_t(items.size()) < kLookupPageSize ||
        page * kLookupPageSize >= integerOf(list, "total")) {
      break;
    }
  }
  return usageError(std::string(kUnknownName) + std::string(name));
}

}  // namespace vantrel::client
