// The HTTP server's limits and connection handling, seen from a client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/shared_service.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

using HttpServerTest = SharedServiceTest;

// The first three requests each wait for their answer on one open connection. The last two are
// sent together before either answer is read.
TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsAndPipelines) {
  HttpConnection conn(port());
  for (int i = 0; i < 3; ++i) {
    auto r = conn.request("GET", "/api/v1/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"status\":\"ok\"}\n");
  }
  std::string two =
      "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\nGET /api/v1/config HTTP/1.1\r\nHost: "
      "x\r\n\r\n";
  ASSERT_TRUE(conn.sendRaw(two));
  auto a = conn.readResponse();
  auto b = conn.readResponse();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "{\"status\":\"ok\"}\n");
  // The health text and "app_name" tell the two answers apart, which proves they came back in the
  // order asked.
  EXPECT_NE(b->body.find("app_name"), std::string::npos);
}

// Answers to requests that arrive together on many connections are written together; each
// connection still gets its own answers, whole and in the order it asked.
TEST_F(HttpServerTest, ManyConnectionsAtOnceEachGetTheirAnswersInOrder) {
  // All 32 connections are opened before anything is sent, and all requests are sent before any
  // answer is read, so the work overlaps.
  std::vector<std::unique_ptr<HttpConnection>> conns;
  for (int i = 0; i < 32; ++i) conns.push_back(std::make_unique<HttpConnection>(port()));
  const std::string health = "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string config = "GET /api/v1/config HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string missing = "GET /api/v1/requirements/999999 HTTP/1.1\r\nHost: x\r\n\r\n";
  for (size_t i = 0; i < conns.size(); ++i) {
    // Neighbouring connections ask in different orders, so an answer given to the wrong connection
    // shows up. Connection 0 asks config, missing, health and expects 200, 404, 200; connection 1
    // asks health, config, missing and expects 200, 200, 404.
    ASSERT_TRUE(conns[i]->sendRaw(i % 2 ? health + config + missing : config + missing + health));
  }
  for (size_t i = 0; i < conns.size(); ++i) {
    std::vector<int> statuses;
    std::vector<bool> isHealth;
    for (int k = 0; k < 3; ++k) {
      auto r = conns[i]->readResponse();
      ASSERT_TRUE(r) << "connection " << i << ", answer " << k;
      statuses.push_back(r->status);
      // Health and config both answer 200, so the status alone could not reveal that they were
      // exchanged.
      isHealth.push_back(r->body == "{\"status\":\"ok\"}\n");
    }
    if (i % 2) {
      EXPECT_EQ(statuses, (std::vector<int>{200, 200, 404})) << i;
      EXPECT_EQ(isHealth, (std::vector<bool>{true, false, false})) << i;
    } else {
      EXPECT_EQ(statuses, (std::vector<int>{200, 404, 200})) << i;
      EXPECT_EQ(isHealth, (std::vector<bool>{false, false, true})) << i;
    }
  }
}

TEST_F(HttpServerTest, HeadAnswersWithoutBody) {
  HttpConnection conn(port());
  auto r = conn.request("HEAD", "/api/v1/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The length is that of the body a GET would return: 15 characters of JSON plus the newline.
  EXPECT_EQ(r->header("Content-Length"), "16");
  EXPECT_EQ(r->body, "");
  auto next = conn.request("GET", "/api/v1/health");  // nothing stray was left on the connection
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "{\"status\":\"ok\"}\n");
}

TEST_F(HttpServerTest, HeaderBlockOverOneMebibyteIsRefused) {
  HttpConnection conn(port());
  // 1100 * 1024 is 1126400 bytes, above the 1048576 of one mebibyte. The accepted header further
  // down has 900 * 1024, or 921600.
  std::string req =
      "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1100 * 1024, 'a') +
      "\r\n\r\n";
  // The result of sending is not checked; what counts is that 431 arrives and the connection is
  // then closed.
  conn.sendRaw(req);
  auto r = conn.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 431);
  EXPECT_TRUE(conn.waitClosed(2000));
  // A large header block under the limit is fine.
  HttpConnection ok(port());
  auto fine = ok.request("GET", "/api/v1/health", "", {{"X-Big", std::string(900 * 1024, 'a')}});
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
}

TEST_F(HttpServerTest, MalformedRequestGets400) {
  HttpConnection conn(port());
  conn.sendRaw("GARBAGE\r\n\r\n");
  auto r = conn.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  HttpConnection noHost(port());
  // HTTP/1.1 requires a Host header, so this otherwise well-formed request is refused as well.
  noHost.sendRaw("GET /api/v1/health HTTP/1.1\r\n\r\n");
  r = noHost.readResponse();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

TEST_F(HttpServerTest, SlowHeadersAreCutOffAfterTenSeconds) {
  HttpConnection slow(port());
  // The blank line that would end the header block is left out, so the server keeps waiting for
  // more.
  ASSERT_TRUE(slow.sendRaw("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n"));
  auto start = Clock::now();
  // The rest of the header never comes: the server drops the connection at the header deadline.
  EXPECT_TRUE(slow.waitClosed(14000));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The clock starts only after the send, so the lower bound leaves a second of slack below ten. A
  // server that closed at once would fail here; one that never closed would fail the 14 second
  // wait above.
  EXPECT_GE(waited, 9000);
}

TEST_F(HttpServerTest, IdleConnectionsDoNotHoldUpOthers) {
  // The vectors own the connections, so all of them stay open until the test ends, including while
  // the last request is timed.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    auto conn = std::make_unique<HttpConnection>(port());
    ASSERT_TRUE(conn->connected());
    auto r = conn->request("GET", "/api/v1/health");  // then stays open, idle, kept alive
    ASSERT_TRUE(r);
    idle.push_back(std::move(conn));
  }
  // A few connections that sent half a header are busy, not idle.
  std::vector<std::unique_ptr<HttpConnection>> partial;
  for (int i = 0; i < 20; ++i) {
    partial.push_back(std::make_unique<HttpConnection>(port()));
    // The header block is complete but only one of the 100 announced body bytes follows, so the
    // server is left waiting for the other 99.
    partial.back()->sendRaw(
        "POST /api/v1/health HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
  }
  // The time covers one request made apart from the held connections; it must be answered within
  // two seconds while the 520 others are still open.
  auto start = Clock::now();
  auto r = httpRequest(port(), "GET", "/api/v1/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
            2000);
}
