/*
 * A single background thread accepts loopback connections one after another, reads one request
 * from each, records it, hands it to the handler and closes the connection. The request is
 * recorded before the handler runs, so a test that has its answer will find the request in
 * requests(). The socket is listening before the constructor returns, so a client can connect at
 * once. The destructor waits for the thread, so a handler that never returns blocks it for good.
 */
#include "client/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

namespace {

// Header names and the "chunked" value do not depend on case in HTTP. The cast is needed because
// tolower is undefined for negative char values.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Reads until `buffer` holds `n` bytes; false when the peer closed first.
bool fillTo(int fd, std::string& buffer, size_t n) {
  // The buffer may end up longer than `n`, since a read takes whatever has arrived. The surplus
  // belongs to the next part and stays for the caller.
  char chunk[65536];
  while (buffer.size() < n) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// On success `at` is the marker's offset, and bytes after the marker may already be in the buffer.
// The search covers the whole buffer after each read, so a marker split over two reads is still
// found.
bool readUntil(int fd, std::string& buffer, std::string_view marker, size_t& at) {
  char chunk[65536];
  for (;;) {
    at = buffer.find(marker);
    if (at != std::string::npos) return true;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

// The first match counts. A missing header and an empty one both give ""; hasHeader tells them
// apart.
std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return "";
}

bool FakeRequest::hasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return true;
  }
  return false;
}

FakeServer::FakeServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, so the kernel picks a free one and getsockname reads it back. Tests running
  // side by side do not collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listenFd_, 16);
  // Started last, because serve() uses the listening socket right away.
  thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  stopping_ = true;
  // The thread has to be gone before the socket is closed, as it may still be polling that
  // descriptor.
  thread_.join();
  ::close(listenFd_);
}

// A copy made under the lock, so the caller can walk through it while further requests arrive.
std::vector<FakeRequest> FakeServer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeServer::send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A client that has given up would otherwise raise SIGPIPE and end the whole test program.
    // With the flag the call fails, and the rest of the bytes is dropped.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Each extra header must bring its own "\r\n", because the empty line that ends the head follows
// directly.
std::string FakeServer::response(int status, std::string_view body, std::string_view contentType,
                                 std::string_view extraHeaders) {
  std::string out = "HTTP/1.1 " + std::to_string(status) +
                    " X\r\nContent-Type: " + std::string(contentType) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n";
  out.append(body);
  return out;
}

void FakeServer::serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms bound is how long a request to stop can go unnoticed while no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void FakeServer::handle(int fd) {
  std::string buffer;
  size_t headEnd = 0;
  // A request that breaks off, here or in its body, is neither recorded nor answered.
  if (!readUntil(fd, buffer, "\r\n\r\n", headEnd)) return;
  FakeRequest req;
  std::string head = buffer.substr(0, headEnd);
  buffer.erase(0, headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  req.method = requestLine.substr(0, requestLine.find(' '));
  size_t targetStart = requestLine.find(' ') + 1;
  // The target lies between the first and the last space: in "GET /a HTTP/1.1" it starts at 4, the
  // last space is at 6, and two characters remain.
  req.target = requestLine.substr(targetStart, requestLine.rfind(' ') - targetStart);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  if (equalFold(req.header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      size_t at = 0;
      if (!readUntil(fd, buffer, "\r\n", at)) return;
      // Chunk sizes are hexadecimal, so "1000" announces 4096 bytes. The two extra bytes read
      // below are the line end after the chunk's data, and the chunk of size 0 ends the body.
      const size_t size = std::stoul(buffer.substr(0, at), nullptr, 16);
      buffer.erase(0, at + 2);
      if (!fillTo(fd, buffer, size + 2)) return;
      req.body.append(buffer, 0, size);
      buffer.erase(0, size + 2);
      if (size == 0) break;
    }
  } else if (req.hasHeader("Content-Length")) {
    const size_t size = std::stoul(req.header("Content-Length"));
    if (!fillTo(fd, buffer, size)) return;
    req.body = buffer.substr(0, size);
  }
  {
    // The lock is released before the handler runs, so requests() does not have to wait for a slow
    // handler.
    std::lock_guard lock(mu_);
    requests_.push_back(req);
  }
  handler_(req, fd);
}

}  // namespace testing_support
