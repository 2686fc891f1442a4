// The HTTP server's life in every order its owner may take it: used or not, shut down before,
// during or after serve(), destroyed at any point.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http/server.h"
#include "support/http_client.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<http::Server> newServer() {
  return std::make_unique<http::Server>(
      [](http::ResponseWriter& w, http::Request&) { (void)w.write("ok\n"); }, http::ServerLimits{});
}

}  // namespace

// Orders that never serve: each must end without starting or leaving a thread behind.
TEST(ServerLifecycle, OrdersWithoutServing) {
  struct Case {
    std::string name;
    bool listen;
    int shutdowns;
  };
  const Case cases[] = {
      {"destroyed unused", false, 0},
      {"listening, destroyed", true, 0},
      {"shut down, destroyed", false, 1},
      {"listening, shut down twice, destroyed", true, 2},
  };
  for (const auto& c : cases) {
    auto server = newServer();
    if (c.listen) {
      ASSERT_TRUE(server->listenTcp("127.0.0.1:0")) << c.name;
    }
    for (int i = 0; i < c.shutdowns; ++i) {
      EXPECT_TRUE(server->shutdown(std::chrono::seconds(1))) << c.name;
    }
    server.reset();
  }
}

// A shutdown that comes before serve() (a stop signal during start-up) makes serve() return
// at once, and the server then goes away cleanly.
TEST(ServerLifecycle, ShutdownBeforeServeMakesServeReturnAtOnce) {
  auto server = newServer();
  ASSERT_TRUE(server->listenTcp("127.0.0.1:0"));
  ASSERT_TRUE(server->shutdown(std::chrono::seconds(1)));
  auto start = Clock::now();
  EXPECT_TRUE(server->serve());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  server.reset();
}

// serve() on one thread and shutdown() on another, with the shutdown landing anywhere from
// before serve() begins to well after it runs. Every round ends with both returning ok.
TEST(ServerLifecycle, ShutdownRacingServe) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int> delayUs(0, 300);
  for (int round = 0; round < 200; ++round) {
    auto server = newServer();
    ASSERT_TRUE(server->listenTcp("127.0.0.1:0"));
    const int delay = delayUs(random);
    auto served = std::async(std::launch::async, [&] { return server->serve(); });
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    EXPECT_TRUE(server->shutdown(std::chrono::seconds(1))) << "round " << round;
    ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "round " << round;
    EXPECT_TRUE(served.get()) << "round " << round;
    server.reset();
  }
}

// Serving answers requests until the shutdown, which serve() then reports as a normal end.
TEST(ServerLifecycle, ServesUntilShutdown) {
  auto server = newServer();
  ASSERT_TRUE(server->listenTcp("127.0.0.1:0"));
  auto served = std::async(std::launch::async, [&] { return server->serve(); });
  auto r = testing_support::httpRequest(server->boundPort(), "GET", "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok\n");
  EXPECT_TRUE(server->shutdown(std::chrono::seconds(1)));
  ASSERT_EQ(served.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(served.get());
}
