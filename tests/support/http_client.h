// A small HTTP/1.1 client over plain sockets for black-box tests: it can send exactly the bytes
// a test wants (slow, partial or malformed requests) and reads one response at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of a header (case-insensitive name), or "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(uint16_t port, const std::string& host = "127.0.0.1");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends raw bytes; false when the connection is broken.
  bool sendRaw(const std::string& bytes);
  // Reads one response; nullopt when the connection closed first or `timeoutMs` passed.
  std::optional<HttpResponse> readResponse(bool headRequest = false, int timeoutMs = 10000);
  // True when the server closed the connection within `timeoutMs`.
  bool waitClosed(int timeoutMs);
  // Reads the head of the next response, interim ones such as 100 Continue included: the status
  // line and header fields as sent, without the blank line. Whatever follows stays for the next
  // read. nullopt when the connection closed first or `timeoutMs` passed.
  std::optional<std::string> readHead(int timeoutMs = 10000);

  std::optional<HttpResponse> request(
      const std::string& method, const std::string& target, const std::string& body = "",
      const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  bool fill(int timeoutMs);
  int fd_ = -1;
  uint16_t port_;
  std::string buffer_;
};

// One request on a fresh connection.
HttpResponse httpRequest(uint16_t port, const std::string& method, const std::string& target,
                         const std::string& body = "",
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace testing_support
