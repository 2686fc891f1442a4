/*
 * Builds the client's errors and turns them into a report with an exit status. The factories fix
 * the code and use HTTP status 0 for failures that carry none; refusalError() alone passes a
 * status on. reportOf() is the way back out, using exitFor() to choose the exit status.
 */
#include "client/error.h"

namespace vantrel::client {

Error usageError(std::string message) {
  return Error::api(0, std::string(kCodeArguments), std::move(message));
}

Error networkError(std::string text) {
  return Error::api(0, std::string(kCodeNetwork), std::move(text));
}

Error responseError(std::string message) {
  return Error::api(0, std::string(kCodeResponse), std::move(message));
}

Error invalidAnswer(std::string_view what) {
  return responseError("服务返回无效 JSON：" + std::string(what));
}

Error conflictError(std::string_view code, std::string message) {
  return Error::api(0, std::string(code), std::move(message));
}

Error refusalError(int status, std::string code, std::string message) {
  return Error::api(status, std::move(code), std::move(message));
}

bool hasCode(const Error& e, std::string_view code) {
  return e.isApi() && e.code() == code;
}

namespace {

int exitFor(int status, std::string_view code) {
  // A status outranks the code, which the service chooses: a 404 whose code is "arguments" exits
  // 4, not 2. 409 gives 5, and 3xx or 5xx gives 1.
  if (status != 0) {
    if (status == 409) return 5;
    return status >= 400 && status <= 499 ? 4 : 1;
  }
  if (code == kCodeArguments) return 2;
  if (code == kCodeNetwork) return 3;
  if (code == kCodeConflict || code == kCodePaginationChanged) return 5;
  return 1;
}

}  // namespace

ErrorReport reportOf(const Error& e) {
  ErrorReport r;
  // Errors that are not Api errors keep the defaults of ErrorReport: exit 1 and HTTP status 0.
  if (!e.isApi()) {
    r.code = kCodeClient;
    r.message = e.text();
    return r;
  }
  r.code = e.code();
  r.message = e.message();
  r.httpStatus = e.status();
  r.exitCode = exitFor(e.status(), e.code());
  return r;
}

}  // namespace vantrel::client
