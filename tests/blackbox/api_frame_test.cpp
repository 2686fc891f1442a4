// Middleware, routing and the service endpoints of the API, over HTTP.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <regex>

#include "support/http_client.h"
#include "support/process.h"
#include "support/shared_service.h"

using namespace testing_support;

using ApiFrameTest = SharedServiceTest;

// Covers an unknown name, a method the path does not serve, another API version, the bare prefix
// and a trailing slash. A wrong method gets 404 here, not 405.
TEST_F(ApiFrameTest, UnknownPathsAndMethodsAre404WithMiddlewareHeaders) {
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"DELETE", "/api/v1/requirements/5"},
           {"GET", "/api/v1/nothing-here"},
           {"POST", "/api/v1/health"},
           {"GET", "/api/v2/health"},
           {"GET", "/api/"},
           {"GET", "/api/v1/health/"},
       }) {
    auto r = httpRequest(port(), method, path);
    EXPECT_EQ(r.status, 404) << method << " " << path;
    // Compared byte for byte, including the newline that ends the body.
    EXPECT_EQ(r.body, "{\"code\":\"not_found\",\"message\":\"记录不存在\"}\n") << path;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
  }
}

// Sends every request to a route that does not exist, so 404 proves the origin check let it
// through and 403 proves it did not. POST, PUT and DELETE are refused for a foreign origin, while
// GET and HEAD pass.
TEST_F(ApiFrameTest, OriginMustNameTheRequestHost) {
  std::string host = "127.0.0.1:" + std::to_string(port());
  struct Case {
    std::string method;
    std::string origin;  // "" sends none
    int status;          // 404: passed the check and reached routing
  };
  // The port is part of the comparison: the right address with no port, or with port 1, is
  // refused.
  const Case cases[] = {
      {"POST", "", 404},
      {"POST", "http://" + host, 404},
      {"POST", "https://" + host, 404},  // the scheme is not compared
      {"POST", "http://127.0.0.1", 403},
      {"POST", "http://127.0.0.1:1", 403},
      {"POST", "http://evil.example", 403},
      {"POST", "null", 403},
      {"POST", "http://[::1", 403},  // does not parse
      {"PUT", "http://evil.example", 403},
      {"DELETE", "http://evil.example", 403},
      {"GET", "http://evil.example", 404},
      {"HEAD", "http://evil.example", 404},
  };
  for (const auto& c : cases) {
    // Host is set explicitly so that the Origin values built from the same string are compared
    // with a known value.
    std::vector<std::pair<std::string, std::string>> headers = {{"Host", host}};
    if (!c.origin.empty()) headers.emplace_back("Origin", c.origin);
    // A new connection per case keeps one answer from affecting the next.
    HttpConnection conn(port());
    auto r = conn.request(c.method, "/api/v1/no-such-route", "", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.origin;
    // An answer to HEAD carries no body to compare.
    if (c.status == 403 && c.method != "HEAD") {
      EXPECT_EQ(r->body, "{\"code\":\"origin\",\"message\":\"请求来源不匹配\"}\n");
      EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST_F(ApiFrameTest, HealthConfigAndDescription) {
  auto health = httpRequest(port(), "GET", "/api/v1/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"status\":\"ok\"}\n");

  auto config = httpRequest(port(), "GET", "/api/v1/config");
  EXPECT_EQ(config.status, 200);
  // regex_match must cover the whole body. The two raw literals join into one pattern, whose last
  // character is the newline before the closing parenthesis. The date is matched by shape only, so
  // the test passes on any day; the version is fixed here and again in the description below.
  EXPECT_TRUE(std::regex_match(
      config.body,
      std::regex(
          R"(\{"app_name":"Vantrel","app_version":"0\.7\.3","export_limit":10000,"max_documents":20,)"
          R"("max_file_bytes":52428800,"timezone":"Asia/Shanghai","today":"\d{4}-\d\d-\d\d"\}
)"))) << config.body;

  auto doc = httpRequest(port(), "GET", "/api/v1/openapi.json");
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "application/json; charset=utf-8");
  // The placeholder must have been replaced before the document is served.
  EXPECT_EQ(doc.body.find("__APP_VERSION__"), std::string::npos);
  boost::system::error_code ec;
  auto parsed = boost::json::parse(doc.body, ec);
  // Parsing with an error code does not throw, so this stops the test before a failed result is
  // read.
  ASSERT_FALSE(ec);
  EXPECT_EQ(parsed.at("openapi"), "3.0.3");
  EXPECT_EQ(parsed.at("info").at("version"), "0.7.3");
  EXPECT_EQ(parsed.at("info").at("title"), "Vantrel HTTP API");
}

TEST_F(ApiFrameTest, NonCanonicalPathsRedirect) {
  struct Case {
    const char* path;
    const char* location;
  };
  // The query survives the redirect, a doubled slash collapses, and ".." removes the segment
  // before it: "/api/v1/../v1/health" becomes "/api/v1/health".
  const Case cases[] = {{"/api", "/api/"},
                        {"/api?x=1", "/api/?x=1"},
                        {"//api/v1/health", "/api/v1/health"},
                        {"/api/v1/../v1/health", "/api/v1/health"}};
  for (const auto& c : cases) {
    auto r = httpRequest(port(), "GET", c.path);
    // Relies on httpRequest handing back the redirect itself instead of following it.
    EXPECT_EQ(r.status, 301) << c.path;
    EXPECT_EQ(r.header("Location"), c.location) << c.path;
  }
}

// Searches for text that nothing should match, which gives an empty page whose full body can be
// compared whatever else the shared service holds. The exact string fixes the key order: items,
// page, total.
TEST_F(ApiFrameTest, PageEnvelopesWriteKeysInAscendingOrder) {
  for (const char* path :
       {"/api/v1/documents?q=no-such-file", "/api/v1/requirements/options?keyword=no-such"}) {
    auto r = httpRequest(port(), "GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "{\"items\":[],\"page\":1,\"total\":0}\n") << path;
  }
}
