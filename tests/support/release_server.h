// A fake release server for tests: HTTPS on loopback with a certificate from a test CA that
// the `openssl` tool makes at test time. Answers are set per request target (path and query);
// anything else is answered 404. Every request target is recorded in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"

namespace testing_support {

// A CA and a server certificate for 127.0.0.1 and localhost, in a temporary directory.
class TestCa {
 public:
  TestCa();
  bool ok() const { return ok_; }
  const std::string& caFile() const { return caFile_; }
  const std::string& certFile() const { return certFile_; }
  const std::string& keyFile() const { return keyFile_; }
  // Everything openssl said when it failed.
  const std::string& complaint() const { return complaint_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string caFile_, certFile_, keyFile_, complaint_;
};

struct FakeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When >= 0, the body is this many bytes of a fixed pattern instead of `body`.
  int64_t generated = -1;
  bool chunked = false;         // no Content-Length: chunked transfer coding
  int64_t declaredLength = -1;  // a Content-Length other than the body's size
  int64_t closeAfter = -1;      // drop the connection after this many body bytes
  // After `pauseAt` body bytes, wait until `resume` says so (at most 20 s, then drop).
  int64_t pauseAt = -1;
  std::function<bool()> resume;
};

// The byte at `offset` of a generated body.
char generatedByte(int64_t offset);

class FakeReleaseServer {
 public:
  explicit FakeReleaseServer(const TestCa& ca);
  ~FakeReleaseServer();
  FakeReleaseServer(const FakeReleaseServer&) = delete;
  FakeReleaseServer& operator=(const FakeReleaseServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string origin() const;
  uint16_t port() const { return port_; }
  void answer(const std::string& target, FakeAnswer a);
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  void serve();
  void handle(int fd);
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, FakeAnswer> answers_;
  std::vector<std::string> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace testing_support
