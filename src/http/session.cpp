#include "http/session.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.h"
#include "http/response_writer.h"
#include "http/server_impl.h"

namespace vantrel::http {

namespace net = boost::asio;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

// Unread request body the server still reads and discards to keep a connection alive.
constexpr uint64_t kMaxDiscard = 256 * 1024;
// The largest single socket read of a request body.
constexpr size_t kBodyReadSize = 256 * 1024;

bool isParseError(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category();
}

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

// The handler's view of the request body.
class SessionBodyReader : public BodyReader {
 public:
  explicit SessionBodyReader(Session& s) : s_(s) {}
  Result<size_t> read(char* buffer, size_t size) override { return s_.readBody(buffer, size); }
  std::optional<uint64_t> contentLength() const override { return s_.bodyLength(); }

 private:
  Session& s_;
};

}  // namespace

struct Session::Incoming {
  // Bytes read from the socket and not yet parsed: the header, body bytes that came with it,
  // and the next pipelined request.
  boost::beast::flat_buffer buffer;
  std::optional<RequestParser> parser;  // the current request's, filling Session::request_
};

Session::Session(std::shared_ptr<Server::Impl> server, Socket socket)
    : server_(std::move(server)), socket_(std::move(socket)), in_(std::make_unique<Incoming>()) {}

Session::~Session() {
  server_->sessionEnded();
}

void Session::start() {
  waitForRequest(true);
}

void Session::closeWhenIdle() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    self->closeAfter_ = true;
    if (self->phase_ == Phase::kWaiting) self->close();
  });
}

void Session::checkDeadlines(SteadyClock::time_point now) {
  if (!readDeadline_.passed(now) && !writeDeadline_.passed(now)) return;
  net::post(socket_.get_executor(),
            [self = shared_from_this(), now] { self->enforceDeadlines(now); });
}

void Session::forceClose() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Session::enforceDeadlines(SteadyClock::time_point now) {
  if (readDeadline_.passed(now) || writeDeadline_.passed(now)) close();
}

// ---- 1. wait for a request ----

void Session::waitForRequest(bool first) {
  if (closed()) return;
  if (closeAfter_) return close();
  if (in_->buffer.size() > 0) return readHeader();  // a pipelined request is already here
  phase_ = Phase::kWaiting;
  auto wait = first ? server_->limits.readHeaderTimeout : server_->limits.idleTimeout;
  readDeadline_.set(SteadyClock::now() + wait);
  socket_.async_read_some(in_->buffer.prepare(4096),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->readDeadline_.clear();
                            if (ec || self->closed()) return self->close();
                            self->in_->buffer.commit(n);
                            self->readHeader();
                          });
}

// ---- 2. read the header, under the header deadline and size limit ----

void Session::readHeader() {
  phase_ = Phase::kReadingHeader;
  requestStart_ = SteadyClock::now();
  request_.clear();
  auto& parser = in_->parser.emplace(request_);
  parser.header_limit(static_cast<std::uint32_t>(server_->limits.maxHeaderBytes));
  parser.body_limit(boost::none);
  // Usually the whole header came with the first read: parse it here and go on at once.
  if (in_->buffer.size() > 0) {
    error_code ec;
    in_->buffer.consume(parser.put(in_->buffer.data(), ec));
    if (!ec && parser.is_header_done()) return dispatch();
    if (ec != bhttp::error::need_more) return headerFailed(ec);
  }
  readDeadline_.set(requestStart_ + server_->limits.readHeaderTimeout);
  bhttp::async_read_header(socket_, in_->buffer, parser,
                           [self = shared_from_this()](error_code ec, size_t) {
                             self->readDeadline_.clear();
                             if (self->closed()) return;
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

// Answers a request that cannot be served and ends the connection.
void Session::replyAndClose(int status, std::string_view body) {
  phase_ = Phase::kRefusing;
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
                            if (ec || self->closed()) return self->close();
                            self->drain();
                          });
}

// ---- 3. dispatch: the handler runs inline or on a worker ----

void Session::dispatch() {
  auto& parser = *in_->parser;
  version_ = parser.version();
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
  continue_ = text::asciiLower(request_.headers.get("Expect")) == "100-continue"
                  ? Continue::kAsked
                  : Continue::kNotAsked;
  gone_ = false;
  request_.clientGone = &gone_;
  writeBy_ = SteadyClock::now() + server_->limits.writeTimeout;
  if (parser.is_done() && server_->inlineFilter && server_->inlineFilter(request_)) {
    phase_ = Phase::kWriting;
    return runInline();
  }
  phase_ = Phase::kOnWorker;
  if (parser.is_done()) armGoneWatch();
  server_->workers.post([self = shared_from_this()] { self->runHandler(); });
}

void Session::invokeHandler(ResponseWriter& writer) {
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
  SessionBodyReader body(*this);  // the request has no body: reads end at once, without I/O
  request_.body = &body;
  Http1ResponseWriter writer(*this);
  writer.keepWholeResponse();
  invokeHandler(writer);
  request_.body = nullptr;
  writer.finishAsync();
}

void Session::runHandler() {
  SessionBodyReader body(*this);
  request_.body = &body;
  {
    Http1ResponseWriter writer(*this);
    invokeHandler(writer);
    if (in_->parser->is_done() && !writer.failed() && !closeAfter_) {
      request_.body = nullptr;
      writer.finishAsync();
      return;
    }
    writer.finish();
    if (writer.failed()) requestClose();
  }
  discardBody();
  request_.body = nullptr;
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->backFromWorker()) self->afterResponse();
  });
}

void Session::discardBody() {
  if (closeAfter_ || gone_) return;
  auto len = bodyLength();
  if (continue_ == Continue::kAsked) {
    return requestClose();  // the client waits for permission to send: never read it
  }
  if (len && *len > kMaxDiscard) return requestClose();
  char scratch[8192];
  uint64_t discarded = 0;
  for (;;) {
    auto n = readBody(scratch, sizeof scratch);
    if (!n) return requestClose();
    if (*n == 0) return;
    discarded += *n;
    if (discarded > kMaxDiscard) return requestClose();
  }
}

// While the handler runs with the whole request read, a read that fails tells that the client
// went away. Bytes that arrive meanwhile are the next pipelined request and are kept.
void Session::armGoneWatch() {
  if (phase_ != Phase::kOnWorker) return;  // closed meanwhile, or already watching
  phase_ = Phase::kOnWorkerWatched;
  socket_.async_read_some(in_->buffer.prepare(4096),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            if (!ec) {
                              self->in_->buffer.commit(n);
                            } else if (ec != net::error::operation_aborted) {
                              self->gone_ = true;
                            }
                            switch (self->phase_) {
                              case Phase::kOnWorkerWatched:
                                self->phase_ = Phase::kOnWorker;
                                return;
                              case Phase::kWritingWatched:
                                self->phase_ = Phase::kWriting;
                                return;
                              case Phase::kResuming:
                                if (ec && ec != net::error::operation_aborted) return self->close();
                                return self->waitForRequest(false);
                              default:
                                return;  // closed meanwhile
                            }
                          });
}

bool Session::backFromWorker() {
  if (phase_ == Phase::kClosing) {
    error_code ignored;
    socket_.close(ignored);
    phase_ = Phase::kClosed;
    return false;
  }
  phase_ = phase_ == Phase::kOnWorkerWatched ? Phase::kWritingWatched : Phase::kWriting;
  return true;
}

// ---- 4. the handler's reads and writes ----

// While the handler runs, the worker does the socket's reads and writes itself (the I/O thread
// only watches for a vanished client once the body is in), so body and response bytes move
// without a thread hand-off. Deadlines still hold: the sweeper shuts the socket down, which
// fails the blocked call.
Result<size_t> Session::readBody(char* data, size_t size) {
  auto& parser = *in_->parser;
  auto& buffer = in_->buffer;
  if (parser.is_done() || size == 0) return size_t{0};
  if (continue_ == Continue::kAsked) {
    continue_ = Continue::kSent;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    TRY(send({net::buffer(kContinue.data(), kContinue.size())}));
  }
  parser.setBuffer(data, size);
  readDeadline_.set(requestStart_ + server_->limits.readTimeout);
  error_code ec;
  for (;;) {
    if (buffer.size() > 0) {
      size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      bool needMore = ec == bhttp::error::need_more;
      if (ec == bhttp::error::need_buffer || needMore) ec = {};
      if (ec || parser.room() < size || parser.is_done()) break;
      if (!needMore && used > 0 && buffer.size() > 0) continue;
    }
    if (auto remaining = parser.content_length_remaining();
        buffer.size() == 0 && remaining && *remaining > 0) {
      // Nothing is buffered and the body's length is known: read it straight into the
      // handler's buffer, never past the body's end, and let the parser count it there.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(parser.room(), *remaining));
      char* at = parser.cursor();
      const size_t n = socket_.read_some(net::buffer(at, want), ec);
      if (ec == net::error::eof) ec = bhttp::error::partial_message;
      if (ec) break;
      parser.put(net::buffer(at, n), ec);
      if (ec == bhttp::error::need_more) ec = {};
      break;
    }
    size_t n = socket_.read_some(buffer.prepare(kBodyReadSize), ec);
    buffer.commit(n);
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
  if (parser.is_done()) {
    // Idle connections keep only a small buffer; the I/O thread now watches for the client
    // leaving.
    buffer.shrink_to_fit();
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->armGoneWatch(); });
  }
  return size - parser.room();
}

std::optional<uint64_t> Session::bodyLength() const {
  auto len = in_->parser->content_length();
  if (!len) return std::nullopt;
  return static_cast<uint64_t>(*len);
}

bool Session::closesAfterResponse() const {
  return closeAfter_ || !in_->parser->keep_alive();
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

// ---- 5. the response's last bytes, from the I/O thread ----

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
  if (closed()) return;
  const std::array<net::const_buffer, 2> buffers{net::buffer(bytes->head),
                                                 net::buffer(bytes->body)};
  net::async_write(socket_, buffers, [self = shared_from_this(), bytes](error_code ec, size_t) {
    self->writeDeadline_.clear();
    if (ec) return self->close();
    self->afterResponse();
  });
}

// ---- 6. the next request, or close ----

void Session::afterResponse() {
  if (closed()) return;
  if (closesAfterResponse() || !in_->parser->is_done()) return close();
  if (phase_ == Phase::kWritingWatched) {
    // Stop the watching read; its end goes on with the next request.
    phase_ = Phase::kResuming;
    error_code ignored;
    socket_.cancel(ignored);
    return;
  }
  waitForRequest(false);
}

void Session::close() {
  if (closed()) return;
  error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  // A worker may be blocked in a read or write on this socket: the shutdown wakes it with an
  // error, and the descriptor is closed only once the worker has handed the connection back.
  if (phase_ == Phase::kOnWorker || phase_ == Phase::kOnWorkerWatched) {
    phase_ = Phase::kClosing;
  } else {
    socket_.close(ignored);
    phase_ = Phase::kClosed;
  }
  readDeadline_.clear();
  writeDeadline_.clear();
}

}  // namespace vantrel::http
