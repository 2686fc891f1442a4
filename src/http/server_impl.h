// The server's state, shared by the server and its connections: the listeners, the one I/O
// thread, the worker pool and the connections' registry for deadlines and shutdown.
#pragma once

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "http/server.h"
#include "http/session.h"
#include "http/worker_pool.h"

namespace vantrel::http {

using Acceptor = boost::asio::basic_socket_acceptor<Protocol>;

// A response's last bytes waiting for the I/O thread.
struct PendingWrite {
  std::shared_ptr<Session> session;
  std::shared_ptr<FinalBytes> bytes;
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  // Where the server is in its life. Moves forward only.
  enum class State {
    kStarting,      // listeners may be added; serve() has not started the I/O thread
    kServing,       // the I/O thread runs and the listeners accept
    kShuttingDown,  // shutdown() has begun: no new connections, the open ones drain
    kIoEnded,       // the I/O thread has been joined; what it left queued is run once more
    kStopped,       // shutdown() has finished
  };

  Impl(Handler h, ServerLimits l) : handler(std::move(h)), limits(l) {}

  // Set before serve() and only read afterwards.
  Handler handler;
  std::function<bool(Request&)> inlineFilter;
  std::function<void(std::string_view)> errorLog;
  ServerLimits limits;
  std::string boundAddress;
  uint16_t boundPort = 0;

  // Run by one thread (see serve), which is what makes the connections' handlers safe without
  // a strand each.
  boost::asio::io_context ioc{1};
  WorkerPool workers;

  // Guards: state, acceptors, ioThreads, sessions, liveSessions, acceptFailure.
  std::mutex mu;
  // Signalled when state, liveSessions or acceptFailure change.
  std::condition_variable changed;
  State state = State::kStarting;
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  std::vector<std::thread> ioThreads;
  // Every connection, for the sweeper and shutdown; expired entries are dropped as found.
  std::list<std::weak_ptr<Session>> sessions;
  size_t liveSessions = 0;
  std::optional<Error> acceptFailure;

  // Set up by serve() under `mu` before the I/O thread starts; afterwards touched only by the
  // I/O thread, and by shutdown() once that thread has been joined.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::optional<boost::asio::steady_timer> sweepTimer;

  // Whole responses wait until the handlers already queued on the I/O thread have run and are
  // then written one after another, so that a client busy on several connections is woken once
  // for all of them instead of once per response (its wake-ups were a large part of the cost of
  // a small read). Touched only by the I/O thread.
  std::vector<PendingWrite> pendingWrites;
  std::vector<PendingWrite> flushingWrites;
  bool flushPosted = false;

  void logError(std::string_view message) {
    if (errorLog) errorLog(message);
  }
  // Accepts the next connection on `acceptor` (on the I/O thread).
  void accept(Acceptor& acceptor);
  // Every interval: closes the connections whose deadline has passed (on the I/O thread).
  void sweep();
  // On the I/O thread: queues a response's last bytes to be written with the others.
  void queueWrite(PendingWrite write);
  void flushWrites();
  // A connection has ended (any thread).
  void sessionEnded();
  // The connections still alive. REQUIRES: mu held.
  std::vector<std::shared_ptr<Session>> liveSessionsLocked();
};

}  // namespace vantrel::http
