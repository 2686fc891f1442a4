/*
 * Runs a small HTTPS server on loopback inside the test process and makes the short-lived
 * certificates it needs. An acceptor thread gives each connection a thread of its own, which reads
 * request heads one after another, records the target, looks up its answer and writes it over TLS.
 * One mutex covers the answers, the recorded targets and the open sockets. The certificate files
 * must exist before a server is constructed, because its constructor loads them.
 */
#include "support/release_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace testing_support {

// Makes a self-signed CA, then a server key with a signing request, then the certificate signed by
// that CA. The first step that fails ends the sequence: ok_ stays false and complaint_ holds what
// openssl wrote to standard error.
TestCa::TestCa() {
  const std::string d = dir_.path();
  caFile_ = d + "/ca.pem";
  certFile_ = d + "/server.pem";
  keyFile_ = d + "/server.key";
  {
    // The inner block closes the stream, so the file is complete on disk before the third step
    // reads it. Clients that connect by address need the IP entry; a DNS entry does not match an
    // address.
    std::ofstream ext(d + "/server.ext");
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
        << "basicConstraints=CA:FALSE\n"
        << "extendedKeyUsage=serverAuth\n";
  }
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", d + "/ca.key", "-out", caFile_, "-days", "2", "-subj",
       "/CN=Vantrel test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", keyFile_, "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", caFile_, "-CAkey", d + "/ca.key",
       "-CAcreateserial", "-out", certFile_, "-days", "2", "-extfile", d + "/server.ext"},
  };
  for (auto argv : steps) {
    argv[0] = "/usr/bin/openssl";
    auto r = runProgram(argv);
    if (r.exitCode != 0) {
      complaint_ = r.err;
      return;
    }
  }
  ok_ = true;
}

// Depends on the offset alone, so a test can compute the expected body without storing it. The
// second term shifts the pattern by one letter per 4096 bytes: offset 0 gives 'a', offset 1 gives
// 'h', and offset 4096 gives 'v' where the first term alone would give 'u'.
char generatedByte(int64_t offset) {
  return static_cast<char>('a' + (offset * 7 + offset / 4096) % 26);
}

struct FakeReleaseServer::Impl {
  SSL_CTX* ctx = nullptr;
  int listenFd = -1;
};

FakeReleaseServer::FakeReleaseServer(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
  // A client that hangs up mid-answer must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(impl_->ctx, ca.certFile().c_str());
  SSL_CTX_use_PrivateKey_file(impl_->ctx, ca.keyFile().c_str(), SSL_FILETYPE_PEM);
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed struct leaves the port at 0, so the kernel picks a free one; getsockname reads it
  // back for port_.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(impl_->listenFd, 16);
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last because serve() uses the listening socket at once.
  acceptor_ = std::thread([this] { serve(); });
}

// The order matters. stopping_ is set before the shutdown that wakes accept4, so the acceptor sees
// it and returns. Once it is joined, no connection can be added to openFds_ or connections_.
FakeReleaseServer::~FakeReleaseServer() {
  stopping_ = true;
  ::shutdown(impl_->listenFd, SHUT_RDWR);
  acceptor_.join();
  {
    // Shutting the sockets down wakes handlers blocked in a read. The lock must be released before
    // the joins, since handle() takes it on its way out.
    std::lock_guard lock(mu_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connections_) t.join();
  ::close(impl_->listenFd);
  SSL_CTX_free(impl_->ctx);
}

std::string FakeReleaseServer::origin() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

// Replaces an earlier answer for the same target. Requests already being answered keep the copy
// they took.
void FakeReleaseServer::answer(const std::string& target, FakeAnswer a) {
  std::lock_guard lock(mu_);
  answers_[target] = std::move(a);
}

std::vector<std::string> FakeReleaseServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeReleaseServer::serve() {
  for (;;) {
    int fd = ::accept4(impl_->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Registered under the lock before the thread starts, so handle() finds the descriptor when it
    // removes it.
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { handle(fd); });
  }
}

namespace {

bool writeAll(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Sends the answer; false when the connection must end (on purpose or because it broke).
bool sendAnswer(SSL* ssl, FakeAnswer& a) {
  // A generated length of 0 means an empty body and does not fall back to `body`.
  const int64_t size = a.generated >= 0 ? a.generated : static_cast<int64_t>(a.body.size());
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reasonPhrase(a.status) + "\r\n";
  for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
  if (a.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(a.declaredLength >= 0 ? a.declaredLength : size) +
            "\r\n";
  }
  head += "\r\n";
  if (!writeAll(ssl, head)) return false;
  int64_t sent = 0;
  std::string piece;
  while (sent < size) {
    // The pause is checked before the close, so when both name the same offset the connection
    // waits first and drops afterwards.
    if (a.pauseAt >= 0 && sent >= a.pauseAt) {
      // Paused: wait for the test to let the rest go.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!a.resume()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      a.pauseAt = -1;
    }
    if (a.closeAfter >= 0 && sent >= a.closeAfter) return false;
    // Pieces are cut to end exactly at the next pause or close offset. With 50000 bytes and
    // pauseAt 20000 they are 16384 and 3616, then the wait, then 16384 and 13616. The checks above
    // keep n above 0, which matters because a zero-length chunk would end a chunked body.
    int64_t n = std::min<int64_t>(16384, size - sent);
    if (a.closeAfter >= 0) n = std::min(n, a.closeAfter - sent);
    if (a.pauseAt >= 0) n = std::min(n, a.pauseAt - sent);
    if (a.generated >= 0) {
      piece.resize(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) piece[static_cast<size_t>(i)] = generatedByte(sent + i);
    } else {
      piece = a.body.substr(static_cast<size_t>(sent), static_cast<size_t>(n));
    }
    if (a.chunked) {
      char len[32];
      std::snprintf(len, sizeof len, "%llx\r\n", static_cast<unsigned long long>(n));
      piece = len + piece + "\r\n";
    }
    if (!writeAll(ssl, piece)) return false;
    // Counts body bytes only; the chunk framing added to piece is left out.
    sent += n;
  }
  // Covers closeAfter equal to the body size: everything is sent, but a chunked body lacks its
  // final zero chunk.
  if (a.closeAfter >= 0 && sent >= a.closeAfter) return false;
  if (a.chunked && !writeAll(ssl, "0\r\n\r\n")) return false;
  // A declared length that differs from what was sent leaves the connection unusable.
  return a.declaredLength < 0 || a.declaredLength == size;
}

}  // namespace

// Serves requests on one connection until the client leaves or sendAnswer returns false. Bytes
// after a blank line stay in buffer as the start of the next head, so requests are expected to
// carry no body.
void FakeReleaseServer::handle(int fd) {
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?b=1".
      size_t sp1 = head.find(' ');
      size_t sp2 = head.find(' ', sp1 + 1);
      std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      FakeAnswer a;
      {
        // The answer is copied so that the lock is not held while sending or pausing, and so that
        // sendAnswer can clear pauseAt without changing the stored answer.
        std::lock_guard lock(mu_);
        requests_.push_back(target);
        auto it = answers_.find(target);
        if (it != answers_.end()) {
          a = it->second;
        } else {
          a.status = 404;
          a.body = "not found\n";
        }
      }
      if (!sendAnswer(ssl, a)) break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  SSL_free(ssl);
  // Removing and closing under one lock keeps the destructor from shutting down a descriptor
  // number that has since been reused.
  std::lock_guard lock(mu_);
  std::erase(openFds_, fd);
  ::close(fd);
}

}  // namespace testing_support
