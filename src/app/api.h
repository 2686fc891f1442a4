// The API's answers, shared by every handler: error codes and messages, the expected failures,
// JSON responses and the error envelope. Reading a request is in api_frame.h.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

// Error codes and their statuses.
inline constexpr std::string_view kCodeValidation = "validation";
inline constexpr std::string_view kCodeConflict = "conflict";
inline constexpr std::string_view kCodeNotFound = "not_found";
inline constexpr std::string_view kCodeOrigin = "origin";
inline constexpr std::string_view kCodeTooLarge = "too_large";
inline constexpr std::string_view kCodePreviewTooLarge = "preview_too_large";
inline constexpr std::string_view kCodeFileMissing = "file_missing";
inline constexpr std::string_view kCodeUnsupportedPreview = "unsupported_preview";
inline constexpr std::string_view kCodeInternal = "internal";

inline constexpr std::string_view kMsgBadBody = "请求格式不正确或内容超过 8 MiB";
inline constexpr std::string_view kMsgTrailingData = "请求中包含多余内容";
inline constexpr std::string_view kMsgBadID = "ID 不正确";
inline constexpr std::string_view kMsgNotFound = "记录不存在";
inline constexpr std::string_view kMsgOrigin = "请求来源不匹配";
inline constexpr std::string_view kMsgInternal = "操作失败，请重试或查看服务日志";

inline constexpr size_t kMaxJsonBody = 8 << 20;

inline Error validationError(std::string message) {
  return Error::api(422, std::string(kCodeValidation), std::move(message));
}
inline Error conflictError(std::string message) {
  return Error::api(409, std::string(kCodeConflict), std::move(message));
}
inline Error notFoundError() {
  return Error::api(404, std::string(kCodeNotFound), std::string(kMsgNotFound));
}

// Writes `body` as the whole JSON response.
void writeJsonBody(http::ResponseWriter& w, int status, std::string body);

// Room a JSON answer starts with: a whole requirement fits, so it is built without regrowing.
inline constexpr size_t kJsonResponseCapacity = 8192;

// Records in declared member order; Boost.JSON objects with keys in ascending order.
template <class T>
void jsonResponse(http::ResponseWriter& w, int status, const T& value) {
  json::Writer out(kJsonResponseCapacity);
  json::write(out, value);
  writeJsonBody(w, status, out.take());
}

// Answers the failure: its own status and envelope for an API error, 404 for a missing row,
// 500 otherwise.
void respondError(http::ResponseWriter& w, const Error& failure);

}  // namespace vantrel::app
