// A stop signal that lands while the service is still starting, and a listen address that is
// taken: both must end the process in an orderly way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kListening = " listening on ";
constexpr std::string_view kPortTaken = "bind: Address already in use";

// Starts the service on `dataDir` without waiting for it to answer.
std::unique_ptr<Service> startRaw(const std::string& dataDir) {
  return Service::start({.dataDir = dataDir, .waitHealthy = false});
}

// Waits until the service logs that it listens, polling its standard error closely so that the
// signal follows the line by microseconds. False when it exits or stays silent for 10 s.
bool waitForListening(Service& s) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (s.log().find(kListening) != std::string::npos) return true;
    if (!s.running()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A loopback TCP socket that holds `port` (listening) until it goes out of scope.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 1) != 0) {
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace

// The signal arrives right after "listening" is written, while the server is starting its
// threads: the process must still shut down and exit with status 0. The race this guards
// against ended about one start in twelve with an abort, so 60 starts miss it with a
// probability of about 0.5%. Three services start side by side, which keeps the test short and
// the machine busy, as it was when the race showed.
TEST(ShutdownWindow, StopRightAfterListeningExitsCleanly) {
  constexpr int kLanes = 3;
  constexpr int kStartsPerLane = 20;
  TempDir dir;
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&dir, lane] {
      const std::string data = dir.path() + "/data" + std::to_string(lane);
      for (int i = 0; i < kStartsPerLane;) {
        auto s = startRaw(data);
        ASSERT_TRUE(s);
        if (!waitForListening(*s)) {
          // Another program took the free port first: start again on another.
          ASSERT_NE(s->log().find(kPortTaken), std::string::npos)
              << "lane " << lane << " start " << i << ":\n"
              << s->log();
          continue;
        }
        EXPECT_EQ(s->stop(SIGTERM, 10000), 0) << "lane " << lane << " start " << i << ":\n"
                                              << s->log();
        ++i;
      }
    });
  }
  for (auto& lane : lanes) lane.join();
}

// The signal arrives at some moment of the start-up, before or after the stop signal is armed.
// Before, SIGTERM's default action ends the process; after, the service shuts down and exits
// with 0. Anything else (an abort, a hang, a failure status) is a fault.
TEST(ShutdownWindow, StopAtRandomMomentsOfTheStartExitsCleanly) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  // The database is created once, so every later start spends the same short time starting.
  {
    auto s = startRaw(data);
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitForListening(*s)) << s->log();
    ASSERT_EQ(s->stop(SIGTERM, 10000), 0) << s->log();
  }
  // How long a start takes up to the listening line; the delays spread a little past it, so
  // that both sides of the window are hit.
  long listenUs = 0;
  {
    auto begin = Clock::now();
    auto s = startRaw(data);
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitForListening(*s)) << s->log();
    listenUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
    ASSERT_EQ(s->stop(SIGTERM, 10000), 0) << s->log();
  }
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delayUs(0, listenUs + listenUs / 2);
  int clean = 0;
  for (int i = 0; i < 24; ++i) {
    auto s = startRaw(data);
    ASSERT_TRUE(s);
    const long delay = delayUs(random);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    const int code = s->stop(SIGTERM, 10000);
    if (code == 1 && s->log().find(kPortTaken) != std::string::npos) continue;  // port lost
    EXPECT_TRUE(code == 0 || code == -SIGTERM)
        << "exit " << code << " after " << delay << " us (seed " << seed << "):\n"
        << s->log();
    clean += code == 0;
  }
  // Most delays fall after the stop signal is armed; a run where none did tested nothing.
  EXPECT_GT(clean, 0) << "seed " << seed;
}

// A listen address that another socket holds: a failure exit, the bind failure in the log and
// no claim that the service listens.
TEST(ShutdownWindow, TakenPortFailsWithoutListening) {
  TakenPort taken;
  ASSERT_NE(taken.port(), 0);
  const std::string port = std::to_string(taken.port());
  struct Case {
    std::string listen;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port},
      {":" + port},  // every interface: IPv6 with IPv4 mapped, then IPv4 alone; both are taken
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto r = runProgram({VANTREL_VARNHOLT_BIN, "-listen", c.listen, "-data-dir", dir.path() + "/d"},
                        {}, 10000);
    EXPECT_EQ(r.exitCode, 1) << c.listen << ":\n" << r.err;
    EXPECT_NE(r.err.find("listen tcp " + c.listen + ": " + std::string(kPortTaken)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(kListening), std::string::npos) << r.err;
  }
}
