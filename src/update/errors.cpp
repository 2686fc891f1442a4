#include "update/errors.h"

#include <string>

namespace vantrel::update {

namespace {

// The kind is carried as an API error's status and code, which survive wrapping; the control
// API answers them with exactly this status and code.
constexpr int kConflictStatus = 409;
constexpr std::string_view kConflictCode = "conflict";
constexpr int kUnsupportedStatus = 422;
constexpr std::string_view kUnsupportedCode = "unsupported";

std::string withDetail(std::string_view head, std::string_view detail) {
  std::string text(head);
  if (!detail.empty()) text.append(": ").append(detail);
  return text;
}

}  // namespace

Error conflictError(std::string_view detail) {
  return Error::api(kConflictStatus, std::string(kConflictCode), withDetail(kConflictText, detail));
}

Error unsupportedError(std::string_view detail) {
  return Error::api(kUnsupportedStatus, std::string(kUnsupportedCode),
                    withDetail(kUnsupportedText, detail));
}

bool isConflict(const Error& e) {
  return e.isApi() && e.code() == kConflictCode;
}

bool isUnsupported(const Error& e) {
  return e.isApi() && e.code() == kUnsupportedCode;
}

}  // namespace vantrel::update
