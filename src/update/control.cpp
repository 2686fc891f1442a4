// The control API: a small HTTP API on the Unix socket "control.sock" in the private updates
// directory, never on the network listener. Only the account that owns that directory can
// reach it; there is no other authentication.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "http/json_answer.h"
#include "http/router.h"
#include "http/server.h"
#include "update/control_body.h"
#include "update/manager.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

constexpr auto kControlShutdownLimit = std::chrono::seconds(5);
constexpr auto kRequestLimit = std::chrono::seconds(30);
constexpr std::string_view kTargetRequired = "target_version is required in a JSON object";

http::ServerLimits controlLimits() {
  http::ServerLimits limits;
  limits.readHeaderTimeout = std::chrono::seconds(5);
  limits.readTimeout = std::chrono::seconds(30);
  limits.writeTimeout = std::chrono::seconds(30);
  limits.idleTimeout = std::chrono::seconds(5);
  return limits;
}

// Every answer is compact JSON and a newline, never cached. The length is stated so that an
// accepting reply can be flushed whole before the handler returns.
constexpr http::JsonAnswerHeaders kAnswerHeaders{
    .content_type = "application/json", .no_store = true, .content_length = true};

void writeJson(http::ResponseWriter& w, int status, std::string body) {
  http::writeJsonAnswer(w, status, std::move(body), kAnswerHeaders);
}

void writeError(http::ResponseWriter& w, int status, std::string_view code,
                std::string_view message) {
  http::writeErrorAnswer(w, status, code, message, kAnswerHeaders);
}

// A conflict or an unsupported host carries its own status and code (409 and 422); anything
// else (release server, files, systemd) is 502.
void writeFailure(http::ResponseWriter& w, const Error& e) {
  if (e.isApi()) return writeError(w, e.status(), e.code(), e.text());
  writeError(w, 502, "update", e.text());
}

// Unknown paths 404 in plain text; a known path with another method 405 naming the method.
void serveRoutes(const http::Router& router, http::ResponseWriter& w, http::Request& r) {
  if (const http::Route* route = router.match(r)) return route->handler(w, r);
  std::string allow;
  for (const auto& route : router.routes()) {
    if (route.pattern != r.path) continue;
    if (!allow.empty()) allow += ", ";
    allow += route.method == "GET" ? "GET, HEAD" : route.method;
  }
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  if (allow.empty()) {
    w.writeHeader(404);
    (void)w.write("404 page not found\n");
    return;
  }
  w.header().set("Allow", allow);
  w.writeHeader(405);
  (void)w.write("Method Not Allowed\n");
}

}  // namespace

Status Manager::ServeControl() {
  TRY_ASSIGN(FileLock lock, acquire(joinPath(root_, kControlLockName)));
  if (::chmod(root_.c_str(), 0700) != 0) return fs::errnoError("chmod", root_);
  const std::string socketPath = joinPath(root_, kControlSocketName);
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return Error::failure("update control path is not a socket");
    // Left behind by an earlier process that ended without closing.
    if (::unlink(socketPath.c_str()) != 0) return fs::errnoError("remove", socketPath);
  } else if (errno != ENOENT) {
    return fs::errnoError("lstat", socketPath);
  }

  // A request's work ends when the service closes the manager, or after the write limit.
  auto requestStop = [this] { return stop_.withTimeout(kRequestLimit); };
  auto router = std::make_shared<http::Router>();
  router->add("GET", "/api/v1/update", "updateStatus",
              [this](http::ResponseWriter& w, http::Request&) {
                writeJson(w, 200, json::toJson(Snapshot()));
              });
  router->add("POST", "/api/v1/update/check", "updateCheck",
              [this, requestStop](http::ResponseWriter& w, http::Request& r) {
                EmptyRequest empty;
                if (auto st = controlBody(r, empty); !st) {
                  return writeError(w, 422, "arguments", st.error().text());
                }
                CheckOutcome outcome = Check(requestStop());
                if (outcome.failure) return writeFailure(w, *outcome.failure);
                writeJson(w, 200, json::toJson(outcome.view));
              });
  router->add("POST", "/api/v1/update/upgrade", "updateUpgrade",
              [this, requestStop](http::ResponseWriter& w, http::Request& r) {
                UpgradeRequest body;
                if (auto st = controlBody(r, body); !st || body.TargetVersion.empty()) {
                  return writeError(w, 422, "arguments", std::string(kTargetRequired));
                }
                auto started = Start(requestStop(), body.TargetVersion);
                if (!started) return writeFailure(w, started.error());
                writeJson(w, 202, json::toJson(started->second));
                // Only a reply that reached the client lets the download begin.
                if (w.flush()) started->first();
              });

  auto server = std::make_unique<http::Server>(
      [router](http::ResponseWriter& w, http::Request& r) { serveRoutes(*router, w, r); },
      controlLimits());
  server->setErrorLog([this](std::string_view message) { logger_->print(message); });
  TRY(server->listenUnix(socketPath));
  if (::chmod(socketPath.c_str(), 0600) != 0) {
    Error failure = fs::errnoError("chmod", socketPath);
    server.reset();
    ::unlink(socketPath.c_str());
    return failure;
  }
  controlLock_ = std::move(lock);
  control_ = std::move(server);
  controlThread_ = std::thread([this] {
    if (auto st = control_->serve(); !st) logger_->print("update control: " + st.error().text());
  });
  return {};
}

void Manager::stopControl() {
  if (!control_) return;
  (void)control_->shutdown(kControlShutdownLimit);
  if (controlThread_.joinable()) controlThread_.join();
  control_.reset();
  ::unlink(joinPath(root_, kControlSocketName).c_str());
}

}  // namespace vantrel::update
