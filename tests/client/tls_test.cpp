// https services: certificates are always verified, against the system's store or against
// SSL_CERT_FILE / SSL_CERT_DIR when they are set. The server is `openssl s_server` with a
// certificate made for the test, which no system store trusts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "client/kestrumctl_run.h"

extern char** environ;

namespace testing_support {
namespace {

class TlsServer {
 public:
  TlsServer() {
    const std::string cert = dir_.path() + "/cert.pem", key = dir_.path() + "/key.pem";
    RunResult made =
        runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-days", "1", "-keyout", key, "-out", cert});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    port_ = freePort();
    std::vector<std::string> argv = {"/usr/bin/openssl",
                                     "s_server",
                                     "-quiet",
                                     "-www",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "-cert",
                                     cert,
                                     "-key",
                                     key};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Ready once it accepts connections.
    for (int i = 0; i < 500 && !HttpProbe(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A directory in the form OpenSSL looks certificates up in (named by subject hash).
    std::filesystem::create_directory(dir_.path() + "/certs");
    RunResult hash =
        runProgram({"/usr/bin/openssl", "x509", "-noout", "-subject_hash", "-in", cert});
    std::string name = hash.out.substr(0, hash.out.find('\n')) + ".0";
    std::filesystem::copy_file(cert, dir_.path() + "/certs/" + name);
  }
  ~TlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  static bool HttpProbe(uint16_t port);
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string certFile() const { return dir_.path() + "/cert.pem"; }
  std::string certDir() const { return dir_.path() + "/certs"; }

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

bool TlsServer::HttpProbe(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(Tls, CertificatesAreVerifiedAgainstTheChosenStore) {
  TlsServer server;
  // Untrusted: the connection fails (exit 3) before any HTTP is exchanged.
  const RunResult untrusted = kestrumctl({"health", "--server", server.url()});
  EXPECT_EQ(untrusted.exitCode, 3) << untrusted.err;
  EXPECT_NE(untrusted.err.find("certificate"), std::string::npos) << untrusted.err;
  // Trusted through either variable: the request is made; s_server answers HTML, so the
  // answer is refused as not JSON (exit 1), which shows that TLS itself succeeded.
  for (const std::string& env :
       {"SSL_CERT_FILE=" + server.certFile(), "SSL_CERT_DIR=" + server.certDir()}) {
    const RunResult trusted = kestrumctl({"health", "--server", server.url()}, {env});
    EXPECT_EQ(trusted.exitCode, 1) << env << trusted.err;
    EXPECT_EQ(trusted.err.rfind("错误：服务返回无效 JSON：", 0), 0u) << env << trusted.err;
  }
}

}  // namespace
}  // namespace testing_support
