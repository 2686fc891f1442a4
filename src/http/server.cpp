// The server's side of the road: listeners bind → serve() starts the one I/O thread, which
// accepts connections (each one a Session, see session.h) and sweeps their deadlines →
// handlers run on the worker pool → shutdown() stops accepting, lets the connections drain and
// joins the I/O thread.
#include "http/server.h"

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

#include "http/server_impl.h"

namespace vantrel::http {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// How often deadlines are checked: the precision of every time limit.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

}  // namespace

// ---- 1. listen ----

static Status listenOn(Server::Impl& impl, const Protocol::endpoint& endpoint, bool v6only,
                       std::string_view what) {
  auto acceptor = std::make_unique<Acceptor>(impl.ioc);
  error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (!ec && endpoint.protocol().family() != AF_UNIX) {
    acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec && endpoint.protocol().family() == AF_INET6) {
      acceptor->set_option(net::ip::v6_only(v6only), ec);
    }
  }
  if (ec) return Error::failure(std::string(what) + ": socket: " + ec.message());
  acceptor->bind(endpoint, ec);
  if (ec) return Error::failure(std::string(what) + ": bind: " + ec.message());
  acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Error::failure(std::string(what) + ": listen: " + ec.message());
  std::lock_guard lock(impl.mu);
  impl.acceptors.push_back(std::move(acceptor));
  return {};
}

// Splits "host:port" as the listen option writes it; the port must be a decimal number.
static Result<std::pair<std::string, uint16_t>> splitHostPort(std::string_view address) {
  std::string where = "address " + std::string(address);
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Error::failure(where + ": missing port in address");
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return Error::failure(where + ": missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return Error::failure(where + ": too many colons in address");
  }
  if (port.empty() || port.size() > 5) return Error::failure(where + ": invalid port");
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return Error::failure(where + ": invalid port");
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return Error::failure(where + ": invalid port");
  return std::pair{std::string(host), static_cast<uint16_t>(value)};
}

Status Server::listenTcp(std::string_view address) {
  std::string what = "listen tcp " + std::string(address);
  auto parts = splitHostPort(address);
  if (!parts) return parts.error().wrap(what);
  auto [host, port] = *parts;
  Impl& impl = *impl_;
  if (host.empty()) {
    // Every interface: one dual-stack socket, or IPv4 alone where IPv6 is off.
    auto st = listenOn(impl, Protocol::endpoint(net::ip::tcp::endpoint(net::ip::tcp::v6(), port)),
                       false, what);
    if (!st)
      st = listenOn(impl, Protocol::endpoint(net::ip::tcp::endpoint(net::ip::tcp::v4(), port)),
                    false, what);
    if (!st) return st;
  } else {
    net::ip::tcp::resolver resolver(impl.ioc);
    error_code ec;
    auto results =
        resolver.resolve(host, std::to_string(port), net::ip::tcp::resolver::passive, ec);
    if (ec || results.empty())
      return Error::failure(what + ": lookup " + host + ": " + ec.message());
    net::ip::tcp::endpoint chosen = results.begin()->endpoint();
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) {
        chosen = r.endpoint();
        break;
      }
    }
    TRY(listenOn(impl, Protocol::endpoint(chosen), true, what));
  }
  Protocol::endpoint local;
  {
    std::lock_guard lock(impl.mu);
    local = impl.acceptors.back()->local_endpoint();
  }
  net::ip::tcp::endpoint tcpLocal;
  std::memcpy(tcpLocal.data(), local.data(), std::min<size_t>(local.size(), sizeof(sockaddr_in6)));
  impl.boundPort = tcpLocal.port();
  impl.boundAddress = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                      std::to_string(impl.boundPort);
  return {};
}

Status Server::listenUnix(const std::string& path) {
  std::string what = "listen unix " + path;
  net::local::stream_protocol::endpoint endpoint(path);
  TRY(listenOn(*impl_, Protocol::endpoint(endpoint), false, what));
  impl_->boundAddress = path;
  return {};
}

// ---- 2. accept: each connection becomes a session ----

void Server::Impl::accept(Acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor, self = shared_from_this()](error_code ec, Socket socket) {
    if (ec) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      // Out of descriptors and similar passing failures: try again shortly instead of dying.
      if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
          ec == net::error::connection_aborted) {
        auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
        timer->async_wait([this, &acceptor, self, timer](error_code) { accept(acceptor); });
        return;
      }
      std::lock_guard lock(mu);
      if (!acceptFailure) acceptFailure = Error::failure("accept: " + ec.message());
      changed.notify_all();
      return;
    }
    {
      std::lock_guard lock(mu);
      if (state != State::kServing) return;  // the socket closes as it goes out of scope
    }
    if (socket.local_endpoint().protocol().family() != AF_UNIX) {
      error_code ignored;
      socket.set_option(net::ip::tcp::no_delay(true), ignored);
    }
    auto session = std::make_shared<Session>(self, std::move(socket));
    {
      std::lock_guard lock(mu);
      ++liveSessions;
      sessions.push_back(session);
    }
    session->start();
    accept(acceptor);
  });
}

// ---- 3. deadlines: the sweeper ----

void Server::Impl::sweep() {
  sweepTimer->expires_after(kSweepInterval);
  sweepTimer->async_wait([this, self = shared_from_this()](error_code ec) {
    if (ec) return;
    auto now = SteadyClock::now();
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard lock(mu);
      // Once the I/O thread has stopped, a new round would only keep the server alive.
      if (state >= State::kIoEnded) return;
      live = liveSessionsLocked();
    }
    for (auto& s : live) s->checkDeadlines(now);
    live.clear();
    sweep();
  });
}

std::vector<std::shared_ptr<Session>> Server::Impl::liveSessionsLocked() {
  std::vector<std::shared_ptr<Session>> live;
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (auto s = it->lock()) {
      live.push_back(std::move(s));
      ++it;
    } else {
      it = sessions.erase(it);
    }
  }
  return live;
}

void Server::Impl::sessionEnded() {
  std::lock_guard lock(mu);
  --liveSessions;
  changed.notify_all();
}

// ---- 4. responses' last bytes, written together ----

void Server::Impl::queueWrite(PendingWrite write) {
  pendingWrites.push_back(std::move(write));
  if (flushPosted) return;
  flushPosted = true;
  net::post(ioc, [self = shared_from_this()] { self->flushWrites(); });
}

void Server::Impl::flushWrites() {
  flushPosted = false;
  flushingWrites.swap(pendingWrites);
  for (auto& write : flushingWrites) write.session->startFinalWrite(std::move(write.bytes));
  flushingWrites.clear();
}

// ---- 5. serve and shut down ----

Server::Server(Handler handler, ServerLimits limits)
    : impl_(std::make_shared<Impl>(std::move(handler), limits)) {}

Server::~Server() {
  (void)shutdown(std::chrono::milliseconds(0));
  // A shutdown begun by another thread finishes before the server goes away.
  std::unique_lock lock(impl_->mu);
  impl_->changed.wait(lock, [&] { return impl_->state == Impl::State::kStopped; });
}

void Server::setInlineFilter(std::function<bool(Request&)> filter) {
  impl_->inlineFilter = std::move(filter);
}

void Server::setErrorLog(std::function<void(std::string_view)> log) {
  impl_->errorLog = std::move(log);
}

std::string Server::boundAddress() const {
  return impl_->boundAddress;
}

uint16_t Server::boundPort() const {
  return impl_->boundPort;
}

Status Server::serve() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.mu);
  // A shutdown that came first (a stop signal during start-up) leaves nothing to start.
  if (impl.state != Impl::State::kStarting) return {};
  impl.state = Impl::State::kServing;
  impl.work.emplace(impl.ioc.get_executor());
  for (auto& acceptor : impl.acceptors) impl.accept(*acceptor);
  impl.sweepTimer.emplace(impl.ioc);
  impl.sweep();
  // Socket I/O is cheap next to the handlers, which run on workers: one I/O thread keeps every
  // connection's work on one core's caches and leaves the other cores to the handlers (measured:
  // two I/O threads on two cores served about a quarter fewer requests per second). Being one,
  // it runs each connection's handlers one at a time, so connections need no strand.
  impl.ioThreads.emplace_back([&impl] {
    for (;;) {
      try {
        impl.ioc.run();
        return;
      } catch (const std::exception& e) {
        impl.logError(std::string("http: ") + e.what());
      }
    }
  });
  impl.changed.wait(lock, [&] {
    return impl.state >= Impl::State::kShuttingDown || impl.acceptFailure.has_value();
  });
  if (impl.acceptFailure && impl.state < Impl::State::kShuttingDown) return *impl.acceptFailure;
  return {};
}

Status Server::shutdown(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(impl.mu);
    if (impl.state >= Impl::State::kShuttingDown) return {};
    impl.state = Impl::State::kShuttingDown;
    impl.changed.notify_all();
    live = impl.liveSessionsLocked();
  }
  // Stop accepting (on the I/O thread, which owns the pending accepts).
  net::post(impl.ioc, [&impl, self = impl_] {
    std::lock_guard lock(impl.mu);
    for (auto& acceptor : impl.acceptors) {
      error_code ignored;
      acceptor->close(ignored);
    }
  });
  // Close idle connections; active ones close after their response.
  for (auto& s : live) s->closeWhenIdle();
  live.clear();

  Status result;
  {
    std::unique_lock lock(impl.mu);
    if (!impl.changed.wait_for(lock, timeout, [&] { return impl.liveSessions == 0; })) {
      result = Error::failure("connections still open after the time limit");
      for (auto& s : impl.liveSessionsLocked()) s->forceClose();
      // Handlers whose connection was closed fail their next read or write and return.
      impl.changed.wait_for(lock, std::chrono::seconds(2), [&] { return impl.liveSessions == 0; });
    }
  }
  // End the I/O thread. serve() has either started it before this shutdown began or will start
  // nothing, so the list taken here is complete.
  std::vector<std::thread> ioThreads;
  {
    std::lock_guard lock(impl.mu);
    ioThreads.swap(impl.ioThreads);
  }
  impl.work.reset();
  impl.ioc.stop();
  for (auto& t : ioThreads) t.join();
  // Handlers still queued (an aborted accept, the sweeper's timer) hold the server, which holds
  // the queue: run them once more, now that nothing can start again, so that neither keeps the
  // other alive.
  {
    std::lock_guard lock(impl.mu);
    impl.state = Impl::State::kIoEnded;
    error_code ignored;
    for (auto& acceptor : impl.acceptors) acceptor->close(ignored);
  }
  if (impl.sweepTimer) impl.sweepTimer->cancel();
  impl.ioc.restart();
  impl.ioc.poll();
  {
    std::lock_guard lock(impl.mu);
    impl.state = Impl::State::kStopped;
    impl.changed.notify_all();
  }
  return result;
}

}  // namespace vantrel::http
