// The client's failures. Every failure shown to the user is a vantrel::Error: the classes below
// are Api errors (code, message, and the HTTP status of a refused request or 0); any other
// failure is reported as "client". The exit status follows from code and status alone.
#pragma once

#include <string>

#include "base/json_record.h"
#include "base/result.h"

namespace vantrel::client {

inline constexpr std::string_view kCodeArguments = "arguments";
inline constexpr std::string_view kCodeNetwork = "network";
inline constexpr std::string_view kCodeResponse = "response";
inline constexpr std::string_view kCodeConflict = "conflict";
inline constexpr std::string_view kCodePaginationChanged = "pagination_changed";
inline constexpr std::string_view kCodeClient = "client";
inline constexpr std::string_view kCodeHttp = "http";

// The failure text of a step abandoned because the stop signal fired.
inline constexpr std::string_view kInterrupted = "interrupted";

// Exit 2: arguments, option values and input files.
Error usageError(std::string message);
// Exit 3: a request that could not be sent or answered, or a body that broke off.
Error networkError(std::string text);
// Exit 1: an answer that is too large, not JSON or incomplete.
Error responseError(std::string message);
// Exit 1: an answer that is not JSON, or not of the shape expected; `what` says which part.
Error invalidAnswer(std::string_view what);
// Exit 5 without an HTTP status: the data changed under the client.
Error conflictError(std::string_view code, std::string message);
// A refused request: the service's code and message, exit by status.
Error refusalError(int status, std::string code, std::string message);

bool hasCode(const Error& e, std::string_view code);

// The report of a failure, as written on standard error in JSON mode.
struct ErrorReport {
  int exitCode = 1;
  std::string code;
  std::string message;
  int httpStatus = 0;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("exit_code", &ErrorReport::exitCode),
                      json::field("code", &ErrorReport::code),
                      json::field("message", &ErrorReport::message),
                      json::field("http_status", &ErrorReport::httpStatus, json::omitEmpty)};
  }
};

ErrorReport reportOf(const Error& e);

}  // namespace vantrel::client
