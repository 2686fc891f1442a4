/*
 * Sends HTTP/1.1 requests over an IPv4 socket and takes the answers apart by hand. Received bytes
 * collect in buffer_, which fill extends and the head and response readers consume from the front,
 * so bytes beyond one answer are kept for the next read. A request goes out through sendRaw and
 * its answer comes back through readResponse, whose waits all share one deadline. Failures surface
 * as false or nullopt rather than exceptions.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testing_support {

// When a name occurs more than once, the first occurrence is returned.
std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

// Tells a header that is present but empty from one that is absent, which header() cannot.
bool HttpResponse::hasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

HttpConnection::HttpConnection(uint16_t port, const std::string& host) : port_(port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // Makes connected() report false and keeps the destructor from closing the descriptor a second
    // time.
    fd_ = -1;
    return;
  }
  // Without TCP_NODELAY the kernel may hold back a small write until earlier data is acknowledged,
  // which would blur the timing of requests sent in pieces.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::sendRaw(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the data, so the loop goes on from the first unsent byte.
    off += static_cast<size_t>(n);
  }
  return true;
}

// Waits for data and appends what a single recv delivers, up to 64 KiB. A timeout, a close by the
// peer and a socket error all give false, so callers cannot tell them apart.
bool HttpConnection::fill(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

// Bytes that arrive while waiting are dropped, not put into buffer_, so read a wanted response
// first. A recv error such as a reset counts as closed too.
bool HttpConnection::waitClosed(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // Goes round again to the deadline check, so an interrupted poll does not end the wait early.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
}

std::optional<std::string> HttpConnection::readHead(int timeoutMs) {
  // A fixed deadline, so a server that trickles bytes cannot stretch the total wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || !fill(static_cast<int>(left))) return std::nullopt;
  }
  std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  return head;
}

std::optional<HttpResponse> HttpConnection::readResponse(bool headRequest, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Clamped at 0 because a negative timeout would make poll wait forever; at 0 it still picks up
  // data that has already arrived.
  auto remaining = [&] {
    return static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
               .count()));
  };
  for (;;) {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(remaining())) return std::nullopt;
    }
    HttpResponse resp;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200" has 12 characters: the status code starts at offset 9 and is 3 long.
    if (statusLine.size() < 12) return std::nullopt;
    resp.status = std::atoi(statusLine.substr(9, 3).c_str());
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      // The last header line has no CRLF, as the head was cut just before it; next + 2 then lies
      // past the end and stops the loop.
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(pos, next - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        resp.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = next + 2;
    }
    if (resp.status / 100 == 1) continue;  // 100 Continue: the real answer follows
    // These answers carry no body even when they announce a Content-Length, so waiting for one
    // would run into the timeout.
    if (headRequest || resp.status == 204 || resp.status == 304) return resp;
    if (strcasecmp(resp.header("Transfer-Encoding").c_str(), "chunked") == 0) {
      for (;;) {
        size_t le;
        while ((le = buffer_.find("\r\n")) == std::string::npos) {
          if (!fill(remaining())) return std::nullopt;
        }
        // The size is hexadecimal, "1a" meaning 26; strtoul stops at the first other character,
        // which skips a chunk extension after ';'.
        size_t size = std::strtoul(buffer_.substr(0, le).c_str(), nullptr, 16);
        buffer_.erase(0, le + 2);
        // The 2 extra bytes are the CRLF behind the chunk data.
        while (buffer_.size() < size + 2) {
          if (!fill(remaining())) return std::nullopt;
        }
        resp.body.append(buffer_, 0, size);
        buffer_.erase(0, size + 2);
        if (size == 0) return resp;
      }
    }
    if (resp.hasHeader("Content-Length")) {
      size_t len = std::strtoull(resp.header("Content-Length").c_str(), nullptr, 10);
      while (buffer_.size() < len) {
        if (!fill(remaining())) return std::nullopt;
      }
      resp.body = buffer_.substr(0, len);
      buffer_.erase(0, len);
      return resp;
    }
    // With neither kind of length given, the body is whatever arrives until fill fails.
    while (fill(remaining())) {
    }
    resp.body = std::move(buffer_);
    buffer_.clear();
    return resp;
  }
}

std::optional<HttpResponse> HttpConnection::request(
    const std::string& method, const std::string& target, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  bool hasHost = false;
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), "Host") == 0) hasHost = true;
    req += n + ": " + v + "\r\n";
  }
  if (!hasHost) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // Methods that normally carry a body state a length of 0 when it is empty, so the server need
  // not guess.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  if (!sendRaw(req)) return std::nullopt;
  return readResponse(method == "HEAD");
}

// A failed connect, a failed send and a missing answer all come back as a default response with
// status 0.
HttpResponse httpRequest(uint16_t port, const std::string& method, const std::string& target,
                         const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  HttpConnection conn(port);
  auto resp = conn.request(method, target, body, headers);
  return resp ? *resp : HttpResponse{};
}

}  // namespace testing_support
