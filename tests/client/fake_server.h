// A loopback HTTP server for the answers the real service never gives (redirects, proxy error
// pages, oversized or broken-off bodies). Each request is handed to the test's handler, which
// writes the raw response bytes; the connection is closed afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct FakeRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class FakeServer {
 public:
  // Writes the whole response to `fd`; may stop early to break the connection off.
  using Handler = std::function<void(const FakeRequest&, int fd)>;
  explicit FakeServer(Handler handler);
  ~FakeServer();

  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far.
  std::vector<FakeRequest> requests();

  // Helpers for handlers.
  static void send(int fd, std::string_view bytes);
  static std::string response(int status, std::string_view body,
                              std::string_view contentType = "application/json",
                              std::string_view extraHeaders = "");

 private:
  void serve();
  void handle(int fd);
  Handler handler_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<FakeRequest> requests_;
};

}  // namespace testing_support
