// The handler wrapper and the error envelope, driven in-process.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "app/api.h"
#include "app/app.h"
#include "support/fake_http.h"
#include "support/process.h"

using namespace vantrel;
using testing_support::RecordingWriter;

TEST(RespondError, MapsFailureKinds) {
  struct Case {
    Error failure;
    int status;
    std::string body;
  };
  // The wrapped cases pin down that context added by wrap() changes neither the status nor the
  // body: the conflict wrapped with "saving" still answers 409 with the message "x". The plain
  // failure's own text, "disk I/O error", must not reach the client either.
  const Case cases[] = {
      {app::validationError("名称不能为空"), 422,
       R"({"code":"validation","message":"名称不能为空"})"},
      {app::conflictError("x").wrap("saving"), 409, R"({"code":"conflict","message":"x"})"},
      {Error::noRows().wrap("loading requirement"), 404,
       R"({"code":"not_found","message":"记录不存在"})"},
      {Error::failure("disk I/O error"), 500,
       R"({"code":"internal","message":"操作失败，请重试或查看服务日志"})"},
  };
  for (const auto& c : cases) {
    RecordingWriter w;
    app::respondError(w, c.failure);
    EXPECT_EQ(w.status, c.status);
    // The envelope is sent with a trailing newline, which the expected bodies in the table leave
    // out.
    EXPECT_EQ(w.body, c.body + "\n");
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST(HandlerWrapper, UnexpectedFailureIsLoggedOnceAndAnswered500) {
  testing_support::TempDir dir;
  std::string logPath = dir.path() + "/log";
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    // This scope ends the application before its logger, and both before the descriptor is closed
    // and the log is read.
    Logger logger(fd);
    app::Config config;
    config.DataDir = dir.path() + "/data";
    auto opened = app::App::Open(config, logger);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto& application = **opened;
    ASSERT_TRUE(application.Close().ok());  // health's ping now fails

    testing_support::FakeRequest req("", "GET", "/api/v1/health");
    RecordingWriter w;
    application.serveHTTP(w, req.request);
    EXPECT_EQ(w.status, 500);
    EXPECT_EQ(w.body, "{\"code\":\"internal\",\"message\":\"操作失败，请重试或查看服务日志\"}\n");
    EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.headers.get("Cache-Control"), "no-store");

    // Expected failures leave no log line.
    testing_support::FakeRequest bad("", "GET", "/api/v1/missing");
    RecordingWriter w2;
    application.serveHTTP(w2, bad.request);
    EXPECT_EQ(w2.status, 404);
  }
  ::close(fd);
  std::string log = testing_support::readFile(logPath);
  // regex_match has to cover the whole file and "." does not match a newline, so exactly one line
  // passes. A second line for the 500, or one for the 404 request, would fail here.
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d GET /api/v1/health: .+\n)")))
      << log;
}
