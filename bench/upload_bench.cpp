// Upload throughput and memory: starts varnholt on a fresh data directory, uploads one file of
// 50 MiB (the default limit) over one connection, and compares the time to the 201 answer with
// writing the same bytes to a file with fsync on the same file system. Also reports the CPU time
// the service spent on the upload and how much its peak resident memory (VmHWM) grew meanwhile.
// Every run uses a fresh service so that the peak belongs to that upload; medians are printed.
//   upload_bench [runs] [directory] [program]
// directory: where the data directories go (default /tmp); program: the varnholt to measure
// (default the one built beside this benchmark).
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
#include <string>
#include <thread>
#include <vector>
#include "bench_support.h"

extern char** environ;
using bench::freePort;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFileBytes = 50u << 20;
constexpr size_t kSendChunk = 256 * 1024;
constexpr char kBoundary[] = "upload-bench-boundary";

int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The status of the one response on `fd`, read to its end (Content-Length); 0 on failure.
int readStatus(int fd, std::string* body) {
  std::string in;
  char buf[4096];
  size_t headEnd;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    in.append(buf, static_cast<size_t>(n));
  }
  size_t length = 0;
  if (size_t at = in.find("Content-Length: "); at != std::string::npos && at < headEnd) {
    length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
  }
  while (in.size() < headEnd + 4 + length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    in.append(buf, static_cast<size_t>(n));
  }
  if (body) *body = in.substr(headEnd + 4, length);
  return in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
}

// Bytes without structure, CR and LF included, so the multipart reader meets near-delimiters
// as it does in real files.
std::string pdfLike(size_t size) {
  std::string out(size, '\0');
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out.data() + i, &x, std::min<size_t>(8, size - i));
  }
  std::memcpy(out.data(), "%PDF-1.7\n", 9);
  return out;
}

// Seconds to write `data` to a new file in `dir` in kSendChunk pieces, fsync and close it.
double writeWithFsync(const std::string& dir, const std::string& data) {
  const std::string path = dir + "/baseline";
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  for (size_t at = 0; at < data.size(); at += kSendChunk) {
    size_t n = std::min(kSendChunk, data.size() - at);
    if (::write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) return -1;
  }
  if (::fsync(fd) != 0) return -1;
  ::close(fd);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::unlink(path.c_str());
  return seconds;
}

// Seconds from the first byte sent to the complete 201 answer; -1 on failure.
double upload(uint16_t port, const std::string& content) {
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"bench.pdf\"\r\nContent-Type: application/pdf\r\n\r\n";
  const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
  const size_t length = head.size() + content.size() + tail.size();
  const std::string request =
      "POST /api/v1/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
      "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + head;
  int fd = connectTo(port);
  if (fd < 0) return -1;
  auto start = Clock::now();
  bool ok = sendAll(fd, request.data(), request.size());
  for (size_t at = 0; ok && at < content.size(); at += kSendChunk) {
    ok = sendAll(fd, content.data() + at, std::min(kSendChunk, content.size() - at));
  }
  ok = ok && sendAll(fd, tail.data(), tail.size());
  std::string body;
  int status = ok ? readStatus(fd, &body) : 0;
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  if (status != 201) {
    std::fprintf(stderr, "upload answered %d: %s\n", status, body.c_str());
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::filesystem::path base = argc > 2 ? argv[2] : "/tmp";
  std::string program = argc > 3 ? argv[3] : VANTREL_VARNHOLT_BIN;
  const std::string content = pdfLike(kFileBytes);
  const double mib = kFileBytes / 1048576.0;

  std::vector<double> uploadMiBs, diskMiBs, ratios, growthMiB, serviceCpu;
  for (int i = 0; i < runs; ++i) {
    const auto dir =
        base / ("vantrel-upload-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    std::filesystem::create_directories(dir);
    const std::string data = (dir / "data").string();
    const uint16_t port = freePort();
    const pid_t pid = bench::startService(data, port, program);
    if (pid < 0) {
      std::filesystem::remove_all(dir);
      return 1;
    }

    // The same bytes to the same file system, then through the service; the order alternates
    // so that neither always meets a busier disk.
    const long hwmBefore = bench::procStatus(pid, "VmHWM:");
    double disk = 0, up = 0, cpu = 0;
    auto timedUpload = [&] {
      const double cpuBefore = bench::cpuSeconds(pid);
      up = upload(port, content);
      cpu = bench::cpuSeconds(pid) - cpuBefore;
    };
    if (i % 2 == 0) {
      disk = writeWithFsync(dir.string(), content);
      timedUpload();
    } else {
      timedUpload();
      disk = writeWithFsync(dir.string(), content);
    }
    const long hwmAfter = bench::procStatus(pid, "VmHWM:");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    if (disk <= 0 || up <= 0) return 1;

    uploadMiBs.push_back(mib / up);
    diskMiBs.push_back(mib / disk);
    ratios.push_back(disk / up);
    growthMiB.push_back((hwmAfter - hwmBefore) / 1024.0);
    serviceCpu.push_back(cpu);
    std::printf(
        "run %d: upload %.0f MiB/s (service CPU %.0f ms), write+fsync %.0f MiB/s, ratio %.2f, "
        "VmHWM %.1f -> %.1f MiB\n",
        i + 1, mib / up, cpu * 1000, mib / disk, disk / up, hwmBefore / 1024.0, hwmAfter / 1024.0);
  }
  std::printf("upload of %.0f MiB over one connection: median %.0f MiB/s\n", mib,
              bench::median(uploadMiBs));
  std::printf("write + fsync of the same bytes:       median %.0f MiB/s\n",
              bench::median(diskMiBs));
  std::printf("upload / write+fsync:                  median %.2f (min %.2f); target >= 0.70\n",
              bench::median(ratios), *std::min_element(ratios.begin(), ratios.end()));
  std::printf("service CPU time per upload:           median %.0f ms\n",
              bench::median(serviceCpu) * 1000);
  std::printf(
      "peak resident memory growth (VmHWM):   median %.1f MiB (max %.1f); target < 16 MiB\n",
      bench::median(growthMiB), *std::max_element(growthMiB.begin(), growthMiB.end()));
  return 0;
}
