// Helpers shared by the benchmark programs: ports, a raw keep-alive HTTP client, starting and
// stopping the service, and reading its memory figures.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// A path under the temporary directory for one bench's files, apart per process.
inline std::string scratch(std::string_view bench, std::string_view name) {
  return (std::filesystem::temp_directory_path() /
          ("vantrel-" + std::string(bench) + "-bench-" + std::to_string(::getpid()) + "-" +
           std::string(name)))
      .string();
}

// A loopback TCP port that was free a moment ago.
inline uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One keep-alive connection: sends a request, reads a Content-Length or chunked response.
class BenchClient {
 public:
  explicit BenchClient(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      ::close(fd_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BenchClient() { ::close(fd_); }
  int call(const std::string& method, const std::string& path, const std::string& payload,
           std::string& body) {
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: bench\r\nContent-Length: " +
                      std::to_string(payload.size()) + "\r\n\r\n" + payload;
    if (::write(fd_, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return 0;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return 0;
    }
    int status = std::atoi(buf_.c_str() + 9);
    size_t chunked = buf_.find("Transfer-Encoding: chunked");
    if (chunked < end) {
      buf_.erase(0, end + 4);
      return readChunked(body) ? status : 0;
    }
    size_t cl = buf_.find("Content-Length: ");
    size_t length = cl < end ? std::strtoul(buf_.c_str() + cl + 16, nullptr, 10) : 0;
    while (buf_.size() < end + 4 + length) {
      if (!fill()) return 0;
    }
    body = buf_.substr(end + 4, length);
    buf_.erase(0, end + 4 + length);
    return status;
  }

 private:
  // Large responses stream in chunks: size line, data, CRLF, until the zero chunk.
  bool readChunked(std::string& body) {
    body.clear();
    for (;;) {
      size_t line;
      while ((line = buf_.find("\r\n")) == std::string::npos) {
        if (!fill()) return false;
      }
      size_t size = std::strtoul(buf_.c_str(), nullptr, 16);
      while (buf_.size() < line + 2 + size + 2) {
        if (!fill()) return false;
      }
      body.append(buf_, line + 2, size);
      buf_.erase(0, line + 2 + size + 2);
      if (size == 0) return true;  // no trailers are sent
    }
  }
  bool fill() {
    char tmp[65536];
    ssize_t n = ::read(fd_, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

// Whether the service on `port` answers its health check now (one attempt).
inline bool healthy(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    static constexpr std::string_view kRequest =
        "GET /api/v1/health HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(kRequest.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
    }
    ok = answer.starts_with("HTTP/1.1 200");
  }
  ::close(fd);
  return ok;
}

// Starts varnholt (its log discarded) on `port` with data directory `data` and waits until it
// answers; -1 when it cannot be started or does not answer within `waitSeconds`.
inline pid_t startService(const std::string& data, uint16_t port,
                          std::string program = VANTREL_VARNHOLT_BIN, int waitSeconds = 10) {
  std::string listen = "127.0.0.1:" + std::to_string(port);
  std::vector<char*> args = {program.data(),
                             const_cast<char*>("-listen"),
                             listen.data(),
                             const_cast<char*>("-data-dir"),
                             const_cast<char*>(data.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (healthy(port)) return pid;
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::fprintf(stderr, "the service did not start\n");
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline void stopService(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status;
  ::waitpid(pid, &status, 0);
}

// kB value of a line of /proc/<pid>/status.
inline long procStatus(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return -1;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// CPU seconds (user + system) that process `pid` has used so far.
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (which ends at the last ')'): utime and stime are the
  // 12th and 13th of them.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::vector<std::string> fields;
  for (size_t i = at + 2; i < stat.size();) {
    size_t end = stat.find(' ', i);
    if (end == std::string::npos) end = stat.size();
    fields.push_back(stat.substr(i, end - i));
    i = end + 1;
  }
  if (fields.size() < 13) return -1;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

}  // namespace bench
