// The HTTP/1.1 server: accepts connections on TCP or Unix sockets, reads requests under
// per-phase deadlines, runs each handler on a worker thread (handlers may block on the
// database or on the request body) and streams the response back.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::http {

struct ServerLimits {
  std::chrono::milliseconds readHeaderTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds readTimeout{std::chrono::seconds(300)};  // a whole request
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(300)};
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};  // between keep-alive requests
  size_t maxHeaderBytes = 1 << 20;
};

class Server {
 public:
  Server(Handler handler, ServerLimits limits);
  // Shuts down at once unless that has been done; waits for a shutdown begun by another thread.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on a TCP address: "host:port", ":port" (every interface) or
  // "[v6]:port". Port 0 picks a free port; boundAddress() tells which.
  Status listenTcp(std::string_view address);
  // Binds and listens on a Unix stream socket at `path` (which must not exist).
  Status listenUnix(const std::string& path);
  std::string boundAddress() const;
  // Where failures that no handler owns are reported (call before serve()).
  void setErrorLog(std::function<void(std::string_view)> log);
  uint16_t boundPort() const;
  // Chooses requests (without a body) whose handler runs on the I/O thread instead of a worker,
  // saving two thread hand-offs. Only for handlers that finish in microseconds and never wait;
  // their response is kept whole and written after they return. Call before serve().
  void setInlineFilter(std::function<bool(Request&)> filter);

  // Serves until shutdown() begins (then returns ok) or accepting fails (returns the failure).
  // Returns ok at once, starting nothing, when shutdown() has already begun.
  Status serve();

  // Stops accepting, closes idle connections and lets active requests finish within
  // `timeout`; connections still open then are closed and a failure is returned. Safe to call
  // from any thread, before, during or after serve(); only the first call does anything.
  Status shutdown(std::chrono::milliseconds timeout);

  struct Impl;  // the state shared with the connections (server_impl.h)

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::http
