// The road of a connection: accept → wait for a request (idle deadline) → read the header
// (header deadline) → run the handler: a quick read chosen by the inline filter on the I/O
// thread, anything else on a worker that reads the body and writes the response on the socket
// itself (read and write deadlines, enforced by the sweeper) → wait for the next request or
// close.
#include "http/server.h"

#include <sys/stat.h>
#include <time.h>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/text.h"
#include "http/worker_pool.h"

namespace vantrel::http {

namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using Protocol = net::generic::stream_protocol;
using Socket = Protocol::socket;
using Acceptor = net::basic_socket_acceptor<Protocol>;
using SteadyClock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Bodies of at most this size are sent with a Content-Length; larger ones stream.
constexpr size_t kResponseBuffer = 64 * 1024;
// Unread request body the server still reads and discards to keep a connection alive.
constexpr uint64_t kMaxDiscard = 256 * 1024;
// The largest single socket read of a request body.
constexpr size_t kBodyReadSize = 256 * 1024;

// A Date header value, formatted again only when the second has changed.
class HttpDate {
 public:
  const std::string& now() {
    const time_t now = ::time(nullptr);
    if (now != at_) {
      struct tm t {};
      gmtime_r(&now, &t);
      char buf[64];
      const size_t n = strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &t);
      text_.assign(buf, n);
      at_ = now;
    }
    return text_;
  }

 private:
  time_t at_ = -1;
  std::string text_;
};

// A time limit of one phase of a connection. The server's sweeper closes connections whose
// deadline has passed; setting and clearing costs no system call.
class Deadline {
 public:
  void set(SteadyClock::time_point at) {
    at_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
  }
  void clear() { at_.store(0, std::memory_order_relaxed); }
  bool passed(SteadyClock::time_point now) const {
    auto at = at_.load(std::memory_order_relaxed);
    return at != 0 && now.time_since_epoch().count() >= at;
  }

 private:
  std::atomic<SteadyClock::rep> at_{0};
};

// How often deadlines are checked: the precision of every time limit.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

bool isParseError(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category();
}

bool bodyAllowed(int status) {
  return !(status / 100 == 1 || status == 204 || status == 304);
}

}  // namespace

// Parses a request straight into our own request record: header fields of any size up to the
// header limit, and body bytes copied into the buffer the handler reads into.
class RequestParser : public bhttp::basic_parser<true> {
 public:
  // The request is the connection's own, emptied for each new one, so its buffers are reused.
  explicit RequestParser(Request& request) : request_(request) {}
  unsigned version() const { return version_; }
  // Where the next body bytes go; the count still free is left in `size`.
  void setBuffer(char* data, size_t size) {
    data_ = data;
    size_ = size;
  }
  size_t room() const { return size_; }
  char* cursor() const { return data_; }

 private:
  void on_request_impl(bhttp::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version, error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code& ec) override {
    ec = bhttp::error::bad_method;
  }
  void on_field_impl(bhttp::field, boost::beast::string_view name, boost::beast::string_view value,
                     error_code&) override {
    request_.headers.add(std::string_view(name.data(), name.size()),
                         std::string_view(value.data(), value.size()));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  size_t on_body_impl(boost::beast::string_view body, error_code& ec) override {
    return store(body, ec);
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                            error_code& ec) override {
    return store(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  size_t store(boost::beast::string_view body, error_code& ec) {
    size_t n = std::min(body.size(), size_);
    // Bytes read straight into the handler's buffer are already in place.
    if (n > 0 && body.data() != data_) std::memcpy(data_, body.data(), n);
    data_ += n;
    size_ -= n;
    if (n < body.size()) ec = bhttp::error::need_buffer;
    return n;
  }

  Request& request_;
  unsigned version_ = 11;
  char* data_ = nullptr;
  size_t size_ = 0;
};

class Session;

// The last bytes of a response: its head and its body, sent together without joining them.
struct FinalBytes {
  std::string head;
  std::string body;
};

struct PendingWrite {
  std::shared_ptr<Session> session;
  std::shared_ptr<FinalBytes> bytes;
};

class ResponseWriterImpl;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  Handler handler;
  std::function<bool(Request&)> inlineFilter;
  ServerLimits limits;
  // Run by one thread (see serve), which is what makes the connections' handlers safe without
  // a strand each.
  net::io_context ioc{1};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::unique_ptr<Acceptor>> acceptors;
  std::vector<std::thread> ioThreads;
  WorkerPool workers;
  std::string boundAddress;
  uint16_t boundPort = 0;

  std::mutex mu;
  std::condition_variable changed;
  std::list<std::weak_ptr<Session>> sessions;
  size_t liveSessions = 0;
  bool shuttingDown = false;
  bool ioThreadsEnded = false;
  std::optional<Error> acceptFailure;

  std::function<void(std::string_view)> errorLog;

  Impl(Handler h, ServerLimits l) : handler(std::move(h)), limits(l) {}
  void logError(std::string_view message) {
    if (errorLog) errorLog(message);
  }
  std::optional<net::steady_timer> sweepTimer;

  void accept(Acceptor& acceptor);
  void sessionEnded();

  // Whole responses wait until the handlers already queued on the I/O thread have run and are
  // then written one after another, so that a client busy on several connections is woken once
  // for all of them instead of once per response (its wake-ups were a large part of the cost of
  // a small read). Touched only by the I/O thread.
  std::vector<PendingWrite> pendingWrites;
  std::vector<PendingWrite> flushingWrites;
  bool flushPosted = false;
  void queueWrite(PendingWrite write);
  void flushWrites();
  void sweep();
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server::Impl> server, Socket socket)
      : server_(std::move(server)), socket_(std::move(socket)) {}

  ~Session() { server_->sessionEnded(); }

  void start() { waitForRequest(true); }

  // Shutdown: an idle connection closes now, an active one after its response.
  void closeWhenIdle() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      self->closeAfter_ = true;
      if (self->idle_) self->close();
    });
  }
  // Called by the sweeper from any thread.
  void checkDeadlines(SteadyClock::time_point now) {
    if (!readDeadline_.passed(now) && !writeDeadline_.passed(now)) return;
    net::post(socket_.get_executor(),
              [self = shared_from_this(), now] { self->enforceDeadlines(now); });
  }
  void forceClose() {
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  // ---- called on the worker thread that runs the handler ----
  Result<size_t> readBody(char* data, size_t size);
  Status send(std::vector<net::const_buffer> buffers);
  // Writes the last bytes of a response (its head and body), then continues with the
  // connection (no waiting).
  void sendFinal(std::string head, std::string body);
  void writeFinal(std::string head, std::string body);  // on the I/O thread
  void startFinalWrite(std::shared_ptr<FinalBytes> bytes);
  bool bodyDone() const { return parser_->is_done(); }
  bool http11() const { return version_ >= 11; }
  bool isHead() const { return request_.method == "HEAD"; }
  void requestClose() { closeAfter_ = true; }

 private:
  friend class ResponseWriterImpl;
  friend class BodyReaderImpl;

  void waitForRequest(bool first);
  void readHeader();
  void headerFailed(const error_code& ec);
  void dispatch();
  void invokeHandler(ResponseWriterImpl& writer);
  // Runs a request the inline filter chose on the I/O thread itself.
  void runInline();
  void runHandler();
  void afterResponse();
  void armGoneWatch();
  void close();
  // The worker has handed the connection back to the I/O thread; false when it was closed
  // meanwhile.
  bool backFromWorker();
  // Closes the connection if one of its deadlines has passed (on the I/O thread).
  void enforceDeadlines(SteadyClock::time_point now);
  void replyAndClose(int status, std::string_view body);
  void lingerClose();
  void drain();

  std::shared_ptr<Server::Impl> server_;
  Socket socket_;
  Deadline readDeadline_;
  Deadline writeDeadline_;
  boost::beast::flat_buffer buffer_;
  Request request_;
  std::optional<RequestParser> parser_;  // fills request_
  SteadyClock::time_point requestStart_;
  SteadyClock::time_point writeBy_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool expectContinue_ = false;
  bool sentContinue_ = false;
  bool idle_ = false;
  bool closed_ = false;
  bool onWorker_ = false;    // a handler runs: the worker does the socket's reads and writes
  HttpDate date_;            // used by whichever thread runs the connection's handler
  Headers responseHeaders_;  // the current response's, emptied for each one (keeps its room)
  std::atomic<bool> closeAfter_{false};
  std::atomic<bool> gone_{false};
  bool watchPending_ = false;
  bool resumeAfterWatch_ = false;
};

// ---- connection life on the I/O thread ----

void Session::enforceDeadlines(SteadyClock::time_point now) {
  if (readDeadline_.passed(now) || writeDeadline_.passed(now)) close();
}

void Session::close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  // A worker may be blocked in a read or write on this socket: the shutdown wakes it with an
  // error, and the descriptor is closed only once the worker has handed the connection back.
  if (!onWorker_) socket_.close(ignored);
  readDeadline_.clear();
  writeDeadline_.clear();
}

bool Session::backFromWorker() {
  onWorker_ = false;
  if (!closed_) return true;
  error_code ignored;
  socket_.close(ignored);
  return false;
}

void Session::waitForRequest(bool first) {
  if (closed_) return;
  if (closeAfter_) return close();
  if (buffer_.size() > 0) return readHeader();  // a pipelined request is already here
  idle_ = true;
  auto wait = first ? server_->limits.readHeaderTimeout : server_->limits.idleTimeout;
  readDeadline_.set(SteadyClock::now() + wait);
  socket_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->idle_ = false;
                            self->readDeadline_.clear();
                            if (ec || self->closed_) return self->close();
                            self->buffer_.commit(n);
                            self->readHeader();
                          });
}

void Session::readHeader() {
  requestStart_ = SteadyClock::now();
  request_.clear();
  parser_.emplace(request_);
  parser_->header_limit(static_cast<std::uint32_t>(server_->limits.maxHeaderBytes));
  parser_->body_limit(boost::none);
  // Usually the whole header came with the first read: parse it here and go on at once.
  if (buffer_.size() > 0) {
    error_code ec;
    buffer_.consume(parser_->put(buffer_.data(), ec));
    if (!ec && parser_->is_header_done()) return dispatch();
    if (ec != bhttp::error::need_more) return headerFailed(ec);
  }
  readDeadline_.set(requestStart_ + server_->limits.readHeaderTimeout);
  bhttp::async_read_header(socket_, buffer_, *parser_,
                           [self = shared_from_this()](error_code ec, size_t) {
                             self->readDeadline_.clear();
                             if (self->closed_) return;
                             if (ec) return self->headerFailed(ec);
                             self->dispatch();
                           });
}

void Session::headerFailed(const error_code& ec) {
  if (ec == bhttp::error::header_limit) {
    return replyAndClose(431, "431 Request Header Fields Too Large");
  }
  if (isParseError(ec) && ec != bhttp::error::end_of_stream) {
    return replyAndClose(400, "400 Bad Request");
  }
  close();
}

void Session::replyAndClose(int status, std::string_view body) {
  auto text = std::make_shared<std::string>();
  *text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(statusText(status)) +
          "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  writeDeadline_.set(SteadyClock::now() + std::chrono::seconds(5));
  net::async_write(socket_, net::buffer(*text),
                   [self = shared_from_this(), text](error_code ec, size_t) {
                     if (ec) return self->close();
                     self->lingerClose();
                   });
}

// Closing at once while the client still sends would reset the connection and destroy the
// answer before the client reads it: end our side, then drain its bytes for a moment.
void Session::lingerClose() {
  error_code ignored;
  socket_.shutdown(Socket::shutdown_send, ignored);
  readDeadline_.set(SteadyClock::now() + std::chrono::seconds(1));
  drain();
}

void Session::drain() {
  auto scratch = std::make_shared<std::array<char, 16384>>();
  socket_.async_read_some(net::buffer(*scratch),
                          [self = shared_from_this(), scratch](error_code ec, size_t) {
                            if (ec || self->closed_) return self->close();
                            self->drain();
                          });
}

void Session::dispatch() {
  version_ = parser_->version();
  keepAlive_ = parser_->keep_alive();
  std::string_view target = request_.target;
  // Absolute-form targets (proxies) carry the authority; routing needs only the path.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  request_.path.assign(target.substr(0, q));
  if (q != std::string_view::npos) request_.rawQuery.assign(target.substr(q + 1));
  request_.host.assign(request_.headers.get("Host"));
  if (version_ >= 11 && !request_.headers.has("Host")) {
    return replyAndClose(400, "400 Bad Request: missing required Host header");
  }
  expectContinue_ = text::asciiLower(request_.headers.get("Expect")) == "100-continue";
  sentContinue_ = false;
  gone_ = false;
  request_.clientGone = &gone_;
  writeBy_ = SteadyClock::now() + server_->limits.writeTimeout;
  if (parser_->is_done() && server_->inlineFilter && server_->inlineFilter(request_)) {
    return runInline();
  }
  if (parser_->is_done()) armGoneWatch();
  onWorker_ = true;
  server_->workers.post([self = shared_from_this()] { self->runHandler(); });
}

// While the handler runs with the whole request read, a read that fails tells that the client
// went away. Bytes that arrive meanwhile are the next pipelined request and are kept.
void Session::armGoneWatch() {
  if (closed_ || watchPending_) return;
  watchPending_ = true;
  socket_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->watchPending_ = false;
                            if (!ec) {
                              self->buffer_.commit(n);
                            } else if (ec != net::error::operation_aborted) {
                              self->gone_ = true;
                            }
                            if (self->resumeAfterWatch_) {
                              self->resumeAfterWatch_ = false;
                              if (ec && ec != net::error::operation_aborted) return self->close();
                              self->waitForRequest(false);
                            }
                          });
}

void Session::afterResponse() {
  if (closed_) return;
  if (!keepAlive_ || closeAfter_ || !parser_->is_done()) return close();
  if (watchPending_) {
    // Stop the watch read; its completion resumes with the next request.
    resumeAfterWatch_ = true;
    error_code ignored;
    socket_.cancel(ignored);
    return;
  }
  waitForRequest(false);
}

// ---- bridges used by the handler's thread ----

// While the handler runs, the worker does the socket's reads and writes itself (the I/O thread only
// watches for a vanished client once the body is in), so body and response bytes move without
// a thread hand-off. Deadlines still hold: the sweeper shuts the socket down, which fails the
// blocked call.
Result<size_t> Session::readBody(char* data, size_t size) {
  if (parser_->is_done() || size == 0) return size_t{0};
  if (expectContinue_ && !sentContinue_) {
    sentContinue_ = true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    TRY(send({net::buffer(kContinue.data(), kContinue.size())}));
  }
  parser_->setBuffer(data, size);
  readDeadline_.set(requestStart_ + server_->limits.readTimeout);
  error_code ec;
  for (;;) {
    if (buffer_.size() > 0) {
      size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      bool needMore = ec == bhttp::error::need_more;
      if (ec == bhttp::error::need_buffer || needMore) ec = {};
      if (ec || parser_->room() < size || parser_->is_done()) break;
      if (!needMore && used > 0 && buffer_.size() > 0) continue;
    }
    if (auto remaining = parser_->content_length_remaining();
        buffer_.size() == 0 && remaining && *remaining > 0) {
      // Nothing is buffered and the body's length is known: read it straight into the
      // handler's buffer, never past the body's end, and let the parser count it there.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(parser_->room(), *remaining));
      char* at = parser_->cursor();
      const size_t n = socket_.read_some(net::buffer(at, want), ec);
      if (ec == net::error::eof) ec = bhttp::error::partial_message;
      if (ec) break;
      parser_->put(net::buffer(at, n), ec);
      if (ec == bhttp::error::need_more) ec = {};
      break;
    }
    size_t n = socket_.read_some(buffer_.prepare(kBodyReadSize), ec);
    buffer_.commit(n);
    if (ec == net::error::eof) ec = bhttp::error::partial_message;
    if (ec) break;
  }
  readDeadline_.clear();
  if (ec) {
    if (ec == bhttp::error::partial_message) {
      gone_ = true;
      return Error::failure("unexpected EOF");
    }
    if (isParseError(ec)) {
      requestClose();
      return Error::failure("malformed request body: " + ec.message());
    }
    gone_ = true;
    return Error::failure("reading request body: " + ec.message());
  }
  if (parser_->is_done()) {
    // Idle connections keep only a small buffer; the I/O thread now watches for the client leaving.
    buffer_.shrink_to_fit();
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->armGoneWatch(); });
  }
  return size - parser_->room();
}

Status Session::send(std::vector<net::const_buffer> buffers) {
  writeDeadline_.set(writeBy_);
  error_code ec;
  net::write(socket_, buffers, ec);
  writeDeadline_.clear();
  if (ec) {
    gone_ = true;
    return Error::failure("writing response: " + ec.message());
  }
  return {};
}

void Session::sendFinal(std::string head, std::string body) {
  net::post(socket_.get_executor(),
            [self = shared_from_this(), head = std::move(head), body = std::move(body)]() mutable {
              if (self->backFromWorker()) self->writeFinal(std::move(head), std::move(body));
            });
}

void Session::writeFinal(std::string head, std::string body) {
  if (head.empty() && body.empty()) return afterResponse();
  writeDeadline_.set(writeBy_);
  server_->queueWrite({shared_from_this(),
                       std::make_shared<FinalBytes>(FinalBytes{std::move(head), std::move(body)})});
}

void Session::startFinalWrite(std::shared_ptr<FinalBytes> bytes) {
  if (closed_) return;
  const std::array<net::const_buffer, 2> buffers{net::buffer(bytes->head),
                                                 net::buffer(bytes->body)};
  net::async_write(socket_, buffers, [self = shared_from_this(), bytes](error_code ec, size_t) {
    self->writeDeadline_.clear();
    if (ec) return self->close();
    self->afterResponse();
  });
}

class BodyReaderImpl : public BodyReader {
 public:
  explicit BodyReaderImpl(Session& s) : s_(s) {}
  Result<size_t> read(char* buffer, size_t size) override { return s_.readBody(buffer, size); }
  std::optional<uint64_t> contentLength() const override {
    auto len = s_.parser_->content_length();
    if (!len) return std::nullopt;
    return static_cast<uint64_t>(*len);
  }

 private:
  Session& s_;
};

class ResponseWriterImpl : public ResponseWriter {
 public:
  explicit ResponseWriterImpl(Session& s) : s_(s), headers_(s.responseHeaders_) {
    headers_.clear();
  }

  Headers& header() override { return headers_; }
  bool headerWritten() const override { return status_ != 0; }
  void closeAfterResponse() override { s_.requestClose(); }

  void writeHeader(int status) override {
    if (status_ != 0) return;
    status_ = status;
  }

  Status write(std::string_view data) override { return append(data, nullptr); }
  Status flush() override {
    if (failed_) return Error::failure("response already failed");
    if (inline_ || collecting_) return Error::failure("response cannot be flushed");
    if (status_ == 0) writeHeader(200);
    if (streaming_) return {};
    return flush(false);
  }
  Status writeOwned(std::string data) override { return append(data, &data); }

  // The handler runs on the I/O thread, which must never block: the whole response is kept
  // and written once the handler returns.
  void keepWholeResponse() { inline_ = true; }

  // Ends the response without waiting: the remaining bytes are written by the connection's
  // I/O thread, which then goes on with the next request.
  void finishAsync() {
    collecting_ = true;
    finish();
    if (inline_) return s_.writeFinal(std::move(tail_), std::move(tailBody_));  // on the I/O thread
    s_.sendFinal(std::move(tail_), std::move(tailBody_));
  }

  // Sends whatever is still buffered and ends the body.
  void finish() {
    if (status_ == 0) writeHeader(200);
    if (failed_) return;
    if (!streaming_) {
      (void)flush(true);
    } else if (chunked_) {
      static constexpr std::string_view kLast = "0\r\n\r\n";
      if (!transmit({net::buffer(kLast.data(), kLast.size())})) failed_ = true;
    }
    if (declared_ && written_ < *declared_ && !s_.isHead()) s_.requestClose();
  }

  bool failed() const { return failed_; }

 private:
  // `owned`, when given, holds `data` and is taken over instead of copied where it can be.
  Status append(std::string_view data, std::string* owned) {
    if (status_ == 0) writeHeader(200);
    if (failed_) return Error::failure("response already failed");
    if (!bodyAllowed(status_)) return Error::failure("response status does not allow a body");
    written_ += data.size();
    if (declared_ && written_ > *declared_)
      return Error::failure("wrote more than the declared Content-Length");
    if (s_.isHead()) return {};
    if (!streaming_) {
      if (owned && buffer_.empty()) {
        buffer_ = std::move(*owned);
      } else {
        buffer_.append(data);
      }
      if (!inline_ && buffer_.size() >= kResponseBuffer) return flush(false);
      return {};
    }
    return sendBody(data);
  }

  Status flush(bool final) {
    streaming_ = true;
    // How the body is framed: the handler's Content-Length, the length of a body that is
    // whole, chunks, or (HTTP/1.0) the end of the connection.
    const bool hasBody = bodyAllowed(status_);
    bool lengthFromBody = false;
    if (hasBody) {
      auto declared = headers_.get("Content-Length");
      if (!declared.empty()) {
        declared_ = std::strtoull(std::string(declared).c_str(), nullptr, 10);
      } else if (final && s_.isHead() && written_ == 0) {
        // A HEAD answer whose handler wrote no body does not know the length of the GET's
        // body: it states none rather than a wrong 0.
      } else if (final) {
        lengthFromBody = true;
        declared_ = written_;
      } else if (s_.http11()) {
        chunked_ = true;
      } else {
        s_.requestClose();
      }
    } else {
      headers_.remove("Content-Length");
      headers_.remove("Transfer-Encoding");
    }
    const bool closing = s_.closeAfter_ || !s_.keepAlive_;

    std::string head;
    head.reserve(256);
    auto line = [&head](std::string_view name, std::string_view value) {
      head.append(name).append(": ", 2).append(value).append("\r\n", 2);
    };
    char digits[24];
    auto number = [&digits](uint64_t n) {
      return std::string_view(
          digits, static_cast<size_t>(std::to_chars(digits, digits + 24, n).ptr - digits));
    };
    head.append("HTTP/1.1 ").append(number(static_cast<uint64_t>(status_))).push_back(' ');
    head.append(statusText(status_)).append("\r\n", 2);
    bool hasDate = false;
    bool hasType = false;
    for (const auto& [name, value] : headers_.fields()) {
      if ((closing && sameFieldName(name, "Connection")) ||
          (chunked_ && sameFieldName(name, "Transfer-Encoding"))) {
        continue;  // replaced below
      }
      hasDate = hasDate || sameFieldName(name, "Date");
      hasType = hasType || sameFieldName(name, "Content-Type");
      line(name, value);
    }
    if (!hasDate) line("Date", s_.date_.now());
    if (lengthFromBody) line("Content-Length", number(written_));
    if (chunked_) line("Transfer-Encoding", "chunked");
    if (hasBody && !hasType && written_ > 0) line("Content-Type", "text/plain; charset=utf-8");
    if (closing) line("Connection", "close");
    head.append("\r\n", 2);

    std::string body = std::move(buffer_);
    buffer_.clear();
    Status st;
    if (chunked_ && !body.empty()) {
      std::string size = chunkSize(body.size());
      st = transmit(
          {net::buffer(head), net::buffer(size), net::buffer(body), net::buffer("\r\n", 2)});
    } else if (collecting_ || inline_) {
      keepFinal(std::move(head), std::move(body));
    } else {
      st = transmit({net::buffer(head), net::buffer(body)});
    }
    if (!st) failed_ = true;
    return st;
  }

  // Keeps a response's last head and body for the I/O thread to send.
  void keepFinal(std::string head, std::string body) {
    if (tail_.empty() && tailBody_.empty()) {
      tail_ = std::move(head);
      tailBody_ = std::move(body);
      return;
    }
    tail_.append(tailBody_).append(head).append(body);
    tailBody_.clear();
  }

  Status sendBody(std::string_view data) {
    if (data.empty()) return {};
    Status st;
    if (chunked_) {
      std::string size = chunkSize(data.size());
      st = transmit(
          {net::buffer(size), net::buffer(data.data(), data.size()), net::buffer("\r\n", 2)});
    } else {
      st = transmit({net::buffer(data.data(), data.size())});
    }
    if (!st) failed_ = true;
    return st;
  }

  static std::string chunkSize(size_t n) {
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%zx\r\n", n);
    return std::string(buf, static_cast<size_t>(len));
  }

  Status transmit(std::vector<net::const_buffer> buffers) {
    if (!collecting_ && !inline_) return s_.send(std::move(buffers));
    tail_.append(tailBody_);
    tailBody_.clear();
    for (const auto& b : buffers) tail_.append(static_cast<const char*>(b.data()), b.size());
    return {};
  }

  Session& s_;
  bool collecting_ = false;
  bool inline_ = false;
  std::string tail_;
  std::string tailBody_;  // a whole body kept apart from its head, so it is never copied
  Headers& headers_;
  int status_ = 0;
  bool streaming_ = false;
  bool chunked_ = false;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::optional<uint64_t> declared_;
  std::string buffer_;
};

void Session::invokeHandler(ResponseWriterImpl& writer) {
  // Handlers report failures as values; anything thrown past them is a defect, answered like
  // any other unexpected failure instead of ending the process.
  try {
    server_->handler(writer, request_);
  } catch (const std::exception& e) {
    server_->logError(request_.method + " " + request_.path + ": " + e.what());
    if (!writer.headerWritten()) {
      writer.header().set("Content-Type", "text/plain; charset=utf-8");
      writer.writeHeader(500);
      (void)writer.write("Internal Server Error\n");
    }
    requestClose();
  }
}

void Session::runInline() {
  BodyReaderImpl body(*this);  // the request has no body: reads end at once, without I/O
  request_.body = &body;
  ResponseWriterImpl writer(*this);
  writer.keepWholeResponse();
  invokeHandler(writer);
  request_.body = nullptr;
  writer.finishAsync();
}

void Session::runHandler() {
  BodyReaderImpl body(*this);
  request_.body = &body;
  {
    ResponseWriterImpl writer(*this);
    invokeHandler(writer);
    if (bodyDone() && !writer.failed() && !closeAfter_) {
      request_.body = nullptr;
      writer.finishAsync();
      return;
    }
    writer.finish();
    if (writer.failed()) requestClose();
  }
  // Keep the connection for the next request only if the rest of this body is small.
  if (!closeAfter_ && !gone_) {
    auto len = body.contentLength();
    if (expectContinue_ && !sentContinue_) {
      requestClose();  // the client waits for permission to send: never read it
    } else if (len && *len > kMaxDiscard) {
      requestClose();
    } else {
      char scratch[8192];
      uint64_t discarded = 0;
      for (;;) {
        auto n = readBody(scratch, sizeof scratch);
        if (!n) {
          requestClose();
          break;
        }
        if (*n == 0) break;
        discarded += *n;
        if (discarded > kMaxDiscard) {
          requestClose();
          break;
        }
      }
    }
  }
  request_.body = nullptr;
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->backFromWorker()) self->afterResponse();
  });
}

// ---- server ----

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
      if (shuttingDown) return;  // the socket closes as it goes out of scope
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

// Every interval: close the connections whose deadline has passed.
void Server::Impl::sweep() {
  sweepTimer->expires_after(kSweepInterval);
  sweepTimer->async_wait([this, self = shared_from_this()](error_code ec) {
    if (ec) return;
    auto now = SteadyClock::now();
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard lock(mu);
      // Once the I/O threads have stopped, a new round would only keep the server alive.
      if (ioThreadsEnded) return;
      for (auto it = sessions.begin(); it != sessions.end();) {
        if (auto s = it->lock()) {
          live.push_back(std::move(s));
          ++it;
        } else {
          it = sessions.erase(it);
        }
      }
    }
    for (auto& s : live) s->checkDeadlines(now);
    live.clear();
    sweep();
  });
}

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

void Server::Impl::sessionEnded() {
  std::lock_guard lock(mu);
  --liveSessions;
  changed.notify_all();
}

Server::Server(Handler handler, ServerLimits limits)
    : impl_(std::make_shared<Impl>(std::move(handler), limits)) {}

Server::~Server() {
  if (!impl_->ioThreads.empty()) (void)shutdown(std::chrono::milliseconds(0));
}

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
  auto local = impl.acceptors.back()->local_endpoint();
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
  impl.work.emplace(impl.ioc.get_executor());
  for (auto& acceptor : impl.acceptors) impl.accept(*acceptor);
  impl.sweepTimer.emplace(impl.ioc);
  impl.sweep();
  // Socket I/O is cheap next to the handlers, which run on workers: one I/O thread keeps every
  // connection's work on one core's caches and leaves the other cores to the handlers (measured:
  // two I/O threads on two cores served about a quarter fewer requests per second). Being one,
  // it runs each connection's handlers one at a time, so connections need no strand.
  {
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
  }
  std::unique_lock lock(impl.mu);
  impl.changed.wait(lock, [&] { return impl.shuttingDown || impl.acceptFailure.has_value(); });
  if (impl.acceptFailure && !impl.shuttingDown) return *impl.acceptFailure;
  return {};
}

Status Server::shutdown(std::chrono::milliseconds timeout) {
  Impl& impl = *impl_;
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(impl.mu);
    if (impl.shuttingDown) return {};
    impl.shuttingDown = true;
    impl.changed.notify_all();
    for (auto& weak : impl.sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  net::post(impl.ioc, [&impl, self = impl_] {
    for (auto& acceptor : impl.acceptors) {
      error_code ignored;
      acceptor->close(ignored);
    }
  });
  for (auto& s : live) s->closeWhenIdle();
  live.clear();

  Status result;
  {
    std::unique_lock lock(impl.mu);
    if (!impl.changed.wait_for(lock, timeout, [&] { return impl.liveSessions == 0; })) {
      result = Error::failure("context deadline exceeded");
      for (auto& weak : impl.sessions) {
        if (auto s = weak.lock()) s->forceClose();
      }
      // Handlers whose connection was closed fail their next read or write and return.
      impl.changed.wait_for(lock, std::chrono::seconds(2), [&] { return impl.liveSessions == 0; });
    }
  }
  impl.work.reset();
  impl.ioc.stop();
  for (auto& t : impl.ioThreads) {
    if (t.joinable()) t.join();
  }
  impl.ioThreads.clear();
  // Handlers still queued (an aborted accept, the sweeper's timer) hold the server, which holds
  // the queue: run them once more, now that nothing can start again, so that neither keeps the
  // other alive.
  {
    std::lock_guard lock(impl.mu);
    impl.ioThreadsEnded = true;
  }
  error_code ignored;
  for (auto& acceptor : impl.acceptors) acceptor->close(ignored);
  if (impl.sweepTimer) impl.sweepTimer->cancel();
  impl.ioc.restart();
  impl.ioc.poll();
  return result;
}

}  // namespace vantrel::http
