/*
 * Sends a request, gathers the answer in memory and checks that it is valid JSON before reporting
 * success. Printing lays a JSON text out piece by piece and writes each piece to the run's output
 * descriptor.
 */
#include "client/api_call.h"

#include "base/fs.h"
#include "base/json_layout.h"
#include "client/error.h"

namespace vantrel::client {

namespace {

// Collects a JSON answer; one byte past the limit ends the transfer.
class JsonSink : public BodySink {
 public:
  explicit JsonSink(std::string& data) : data(data) {}
  Status write(std::string_view chunk) override {
    // Tested before the append, so `data` never grows past the limit.
    if (data.size() + chunk.size() > kMaxJsonResponse) {
      return responseError("JSON 响应超过 64 MiB，请缩小查询范围");
    }
    data.append(chunk);
    return {};
  }
  std::string& data;
};

}  // namespace

Status writeOut(int fd, std::string_view data) {
  return fs::writeAll(fd, data);
}

Status callInto(Client& c, std::string_view method, std::string_view path, std::string& answer,
                const std::string* body) {
  // JsonSink appends, so text left from an earlier call would end up in front of this answer.
  answer.clear();
  JsonSink sink(answer);
  RequestBody request;
  if (body) {
    request.bytes = *body;
    request.contentType = "application/json";
  }
  TRY(c.http.request(method, c.url(path), body ? &request : nullptr, sink));
  // On a fault `answer` still holds the rejected text; look at the status first.
  if (auto fault = json::validityFault(answer); !fault.empty()) return invalidAnswer(fault);
  return {};
}

Result<std::string> call(Client& c, std::string_view method, std::string_view path,
                         const std::string* body) {
  std::string answer;
  TRY(callInto(c, method, path, answer, body));
  return answer;
}

Status print(Client& c, std::string_view text) {
  // The callback can answer layout with just true or false, so the write error waits here until
  // layout returns.
  std::optional<Error> failure;
  const bool ok = json::layout(text, c.options.json ? "" : "  ", [&](std::string_view piece) {
    if (auto st = writeOut(c.out, piece); !st) {
      failure = std::move(st).error();
      return false;
    }
    return true;
  });
  if (!ok) return std::move(*failure);
  return writeOut(c.out, "\n");
}

Status getAndPrint(Client& c, std::string_view path) {
  TRY_ASSIGN(std::string answer, call(c, "GET", path));
  return print(c, answer);
}

}  // namespace vantrel::client
