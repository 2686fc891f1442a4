// The HTTP request and response as handlers see them. Nothing here depends on the server's
// networking library, so handlers compile without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantrel::http {

// Whether two header field names are the same (ASCII, ignoring case).
bool sameFieldName(std::string_view a, std::string_view b);

// Header fields in arrival order; names compare case-insensitively.
class Headers {
 public:
  // The first value of `name`, or "" when absent.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every field called `name` with one field.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  void clear() { fields_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Streams the request body. read() returns 0 at the end of the body; a failure means the
// client sent a malformed body, went away or ran out of time.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
  // The declared length, when the request has a Content-Length.
  virtual std::optional<uint64_t> contentLength() const = 0;
};

struct Route;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-encoded path, without the query
  std::string rawQuery;
  Headers headers;
  std::string host;  // the Host header
  std::string remoteAddress;
  BodyReader* body = nullptr;
  // Path parameters filled by the router, already percent-decoded.
  std::vector<std::pair<std::string, std::string>> params;
  // The route the router found for this request, kept so that it is looked up once.
  const Route* route = nullptr;
  // Set when the connection was lost while the handler ran.
  const std::atomic<bool>* clientGone = nullptr;

  // Empties the request for the next one on the same connection; its buffers are kept.
  void clear();

  std::string_view param(std::string_view name) const;
  // The first value of a query parameter, decoded; nullopt when absent.
  std::optional<std::string> query(std::string_view name) const;
  // All values of a query parameter, decoded, in order.
  std::vector<std::string> queryAll(std::string_view name) const;
  bool gone() const { return clientGone && clientGone->load(std::memory_order_relaxed); }
};

// Writes one response. Headers may change until the first write or writeHeader; a body
// written before the handler returns is buffered up to a limit and then streamed.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& header() = 0;
  virtual void writeHeader(int status) = 0;
  // Writes body bytes (writing the header with 200 first if needed).
  virtual Status write(std::string_view data) = 0;
  // The same, for a body the caller hands over: a whole response body is then sent without
  // being copied.
  virtual Status writeOwned(std::string data) { return write(data); }
  // Sends the head and everything written so far to the connection now; fails when the bytes
  // could not be handed over. A whole response needs its Content-Length set first.
  virtual Status flush() { return Error::failure("response cannot be flushed"); }
  virtual bool headerWritten() const = 0;
  // Closes the connection after this response.
  virtual void closeAfterResponse() = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

// Reason phrase of a status code.
std::string_view statusText(int status);

// Percent-decodes `s`; nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace);

}  // namespace vantrel::http
