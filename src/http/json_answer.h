// JSON answers and the error envelope {"code","message"}: the one writer of both for the API
// and the update control socket, which differ only in the headers they send.
#pragma once

#include <string>
#include <string_view>

#include "http/message.h"

namespace vantrel::http {

// The headers a JSON answer carries, in this order.
struct JsonAnswerHeaders {
  std::string_view content_type = "application/json; charset=utf-8";
  // "Cache-Control: no-store", for a listener whose other headers do not already say it.
  bool no_store = false;
  // "Content-Length", so that the whole answer can be flushed before the handler returns.
  bool content_length = false;
};

// Writes `body`, compact JSON, and a newline as the whole answer with `status`. A client that is
// gone is not reported: there is no one left to tell.
void writeJsonAnswer(ResponseWriter& w, int status, std::string body,
                     const JsonAnswerHeaders& headers);

// The error envelope as compact JSON: {"code":...,"message":...}.
std::string errorEnvelope(std::string_view code, std::string_view message);

// Writes the error envelope as the whole answer with `status`.
void writeErrorAnswer(ResponseWriter& w, int status, std::string_view code,
                      std::string_view message, const JsonAnswerHeaders& headers);

}  // namespace vantrel::http
