// The API frame: middleware, routing, the handler wrapper and the shared request and response
// helpers.
#include "app/api_frame.h"

#include "app/api.h"
#include "app/app.h"
#include "base/json_text.h"
#include "base/text.h"
#include "http/json_answer.h"
#include "http/origin_url.h"

namespace vantrel::app {

void writeJsonBody(http::ResponseWriter& w, int status, std::string body) {
  // Cache-Control and nosniff come from the middleware.
  http::writeJsonAnswer(w, status, std::move(body), http::JsonAnswerHeaders{});
}

void respondError(http::ResponseWriter& w, const Error& failure) {
  if (failure.isApi()) {
    return http::writeErrorAnswer(w, failure.status(), failure.code(), failure.message(),
                                  http::JsonAnswerHeaders{});
  }
  if (failure.isNoRows()) {
    return http::writeErrorAnswer(w, 404, kCodeNotFound, kMsgNotFound, http::JsonAnswerHeaders{});
  }
  http::writeErrorAnswer(w, 500, kCodeInternal, kMsgInternal, http::JsonAnswerHeaders{});
}

Result<std::string> readBody(http::Request& r, size_t limit) {
  std::string body;
  if (!r.body) return body;
  if (auto len = r.body->contentLength(); len && *len <= limit) body.reserve(*len);
  char buf[16384];
  for (;;) {
    auto n = r.body->read(buf, sizeof buf);
    if (!n) return validationError(std::string(kMsgBadBody));
    if (*n == 0) return body;
    if (body.size() + *n > limit) return validationError(std::string(kMsgBadBody));
    body.append(buf, *n);
  }
}

Result<DecodedBody> decodeValue(http::Request& r) {
  TRY_ASSIGN(std::string body, readBody(r, kMaxJsonBody));
  json::JsonText parsed = json::parseJsonText(body);
  if (!parsed.fault.empty()) return validationError(std::string(kMsgBadBody));
  return DecodedBody{std::move(parsed.value), parsed.trailing};
}

std::optional<int64_t> parseInt64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) return value == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

Result<int64_t> pathID(const http::Request& r) {
  auto id = parseInt64(r.param("id"));
  if (!id || *id <= 0) return validationError(std::string(kMsgBadID));
  return *id;
}

Status validateText(std::string_view value, size_t limit, std::string_view label) {
  if (text::trimSpace(value).empty() || text::runeCount(value) > limit) {
    return validationError(std::string(label) + "不能为空，且不能超过 " + std::to_string(limit) +
                           " 个字符");
  }
  return {};
}

void App::serveHTTP(http::ResponseWriter& w, http::Request& r) {
  // Middleware: headers every API answer carries, then the Origin rule.
  w.header().set("X-Content-Type-Options", "nosniff");
  w.header().set("Cache-Control", "no-store");
  if (r.method != "GET" && r.method != "HEAD") {
    std::string_view origin = r.headers.get("Origin");
    if (!origin.empty()) {
      // The host and port exactly as written: no case folding and no default ports, so that a
      // value naming the same site another way is refused rather than guessed at.
      auto url = http::parseOriginUrl(origin);
      if (!url || url->hostPort != r.host) {
        return respondError(w, Error::api(403, std::string(kCodeOrigin), std::string(kMsgOrigin)));
      }
    }
  }
  const http::Route* route = router_.match(r);
  if (!route) return respondError(w, notFoundError());
  route->handler(w, r);
}

void App::route(std::string method, std::string path, std::string operationId, ApiHandler handler) {
  // The wrapper: unexpected failures get one log line, every failure its envelope.
  router_.add(std::move(method), "/api/v1" + path, std::move(operationId),
              [this, handler](http::ResponseWriter& w, http::Request& r) {
                Status st = handler(*this, w, r);
                if (st) return;
                const Error& failure = st.error();
                if (!failure.isApi() && !failure.isNoRows()) {
                  auto path = http::percentDecode(r.path, false);
                  logger_.print(r.method + " " + (path ? *path : r.path) + ": " + failure.text());
                }
                if (!w.headerWritten()) respondError(w, failure);
              });
}

bool App::runsInline(http::Request& r) const {
  if (r.method != "GET" && r.method != "HEAD") return false;
  // A handler that had to wait for the connection would hold up every connection of the I/O
  // thread.
  if (!db_->idle()) return false;
  const http::Route* route = router_.match(r);
  return route && isInlineOperation(route->operationId);
}

}  // namespace vantrel::app
