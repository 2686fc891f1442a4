// One HTTP request at a time on libcurl, as the client needs them: fixed headers, a total time
// limit, no redirects, the environment's proxies (never for loopback), TLS verified against the
// system store (SSL_CERT_FILE / SSL_CERT_DIR honoured), and refusals turned into errors.
// REQUIRES: one thread; the stop signal outlives the client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stop.h"

namespace vantrel::client {

// A request body produced while it is sent; its length is not announced.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Fills up to `size` bytes; 0 at the end.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

// Where the body of a 2xx answer goes, chunk by chunk. A failure stops the transfer and is
// returned by request() as it is.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual Status write(std::string_view chunk) = 0;
};

struct RequestBody {
  std::string_view bytes;        // used when `stream` is null
  BodySource* stream = nullptr;  // sent chunked
  std::string_view contentType;
};

inline constexpr size_t kMaxRefusalBytes = 1 << 20;

class HttpClient {
 public:
  // `timeoutNs` bounds each request from start to the last byte of its answer.
  HttpClient(const Stop& stop, int64_t timeoutNs);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Every later connection goes to this Unix socket, without proxy, whatever the URL's host.
  void useUnixSocket(std::string path);

  // Sends `method` to `url` with `body` (none when null). A 2xx answer's body is handed to
  // `sink`; any other status, 3xx included, is a refusal Error carrying the service's code and
  // message when its first MiB is the error envelope. Transport failures are network Errors;
  // a URL that cannot be used is a usage Error.
  Status request(std::string_view method, const std::string& url, const RequestBody* body,
                 BodySink& sink);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  const Stop& stop_;
  int64_t timeoutMs_;
  std::string unixSocket_;
};

// The error for a refused request from its status and the first bytes of its body.
Error refusalFromBody(int status, std::string_view body);

}  // namespace vantrel::client
