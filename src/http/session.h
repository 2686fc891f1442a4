// One connection's road: wait for a request (idle deadline) → read the header (header deadline)
// → dispatch: a quick read chosen by the inline filter runs on the I/O thread, anything else on a
// worker that reads the body and writes the response on the socket itself (read and write
// deadlines, enforced by the server's sweeper) → the response's last bytes go out from the I/O
// thread → wait for the next request or close.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/generic/stream_protocol.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "http/deadline.h"
#include "http/http_date.h"
#include "http/message.h"
#include "http/server.h"

namespace vantrel::http {

// TCP and Unix stream sockets behind one type.
using Protocol = boost::asio::generic::stream_protocol;
using Socket = Protocol::socket;

// The last bytes of a response: its head and its body, sent together without joining them.
struct FinalBytes {
  std::string head;
  std::string body;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server::Impl> server, Socket socket);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // On the I/O thread, once, right after the connection is accepted.
  void start();

  // ---- called by the server, from any thread ----
  // Shutdown: an idle connection closes now, an active one after its response.
  void closeWhenIdle();
  // Closes the connection if one of its deadlines has passed at `now` (the sweeper).
  void checkDeadlines(SteadyClock::time_point now);
  // Closes the connection whatever it is doing (a shutdown out of time).
  void forceClose();
  // On the I/O thread: writes a response's last bytes, queued by the server with others.
  void startFinalWrite(std::shared_ptr<FinalBytes> bytes);

  // ---- called on the thread that runs the handler ----
  // Reads request body bytes into `data`; 0 at the body's end.
  Result<size_t> readBody(char* data, size_t size);
  // The body's declared length, when the request has a Content-Length.
  std::optional<uint64_t> bodyLength() const;
  // Writes bytes of the response on the socket (a worker only).
  Status send(std::vector<boost::asio::const_buffer> buffers);
  // Hands the connection back to the I/O thread with the response's last bytes, which it writes
  // before going on with the connection (a worker only; no waiting).
  void sendFinal(std::string head, std::string body);
  // The same for a handler that runs on the I/O thread.
  void writeFinal(std::string head, std::string body);
  bool http11() const { return version_ >= 11; }
  bool isHead() const { return request_.method == "HEAD"; }
  // True when the connection ends after this response.
  bool closesAfterResponse() const;
  void requestClose() { closeAfter_ = true; }
  HttpDate& date() { return date_; }
  // The current response's headers, emptied for each one (keeps its room).
  Headers& responseHeaders() { return responseHeaders_; }

 private:
  // Where the connection is on its road. Read and changed only on the I/O thread; a worker
  // that runs the handler leaves it alone until it hands the connection back.
  enum class Phase : uint8_t {
    kWaiting,          // for a request's first bytes (header or idle deadline)
    kReadingHeader,    // for the rest of the header (header deadline)
    kOnWorker,         // a worker runs the handler and does the socket's reads and writes
    kOnWorkerWatched,  // the same, the request read whole: a read watches for the client leaving
    kWriting,          // the I/O thread ends the response
    kWritingWatched,   // the same, with the watching read still pending
    kResuming,         // the response is done; the cancelled watching read's end goes on
    kRefusing,         // an answer to a bad header is written, then the client's bytes drained
    kClosing,          // shut down while a worker holds the socket, closed when it returns
    kClosed,
  };
  // A request that asks to be allowed to send its body ("Expect: 100-continue"). Changed on
  // the thread that runs the handler.
  enum class Continue : uint8_t { kNotAsked, kAsked, kSent };

  // Where the request's bytes go; private to session.cpp.
  struct Incoming;

  void waitForRequest(bool first);
  void readHeader();
  void headerFailed(const boost::system::error_code& ec);
  void dispatch();
  // Runs a request the inline filter chose on the I/O thread itself.
  void runInline();
  // Runs a request's handler on a worker, then hands the connection back.
  void runHandler();
  // Runs the handler; a thrown exception is answered with 500 instead of ending the process.
  void invokeHandler(ResponseWriter& writer);
  // Reads and drops what the handler left of the body, when that is small enough to keep the
  // connection; otherwise asks for it to close.
  void discardBody();
  void armGoneWatch();
  void afterResponse();
  // The worker has handed the connection back to the I/O thread; false when it was closed
  // meanwhile.
  bool backFromWorker();
  void enforceDeadlines(SteadyClock::time_point now);
  void replyAndClose(int status, std::string_view body);
  void lingerClose();
  void drain();
  void close();
  bool closed() const { return phase_ == Phase::kClosing || phase_ == Phase::kClosed; }

  std::shared_ptr<Server::Impl> server_;
  Socket socket_;
  std::unique_ptr<Incoming> in_;
  Request request_;  // filled by the parser of `in_`
  Deadline readDeadline_;
  Deadline writeDeadline_;
  SteadyClock::time_point requestStart_;
  SteadyClock::time_point writeBy_;
  unsigned version_ = 11;
  Phase phase_ = Phase::kWaiting;
  Continue continue_ = Continue::kNotAsked;
  HttpDate date_;  // used by whichever thread runs the connection's handler
  Headers responseHeaders_;
  // Requests from other threads: end the connection after the response (shutdown, the
  // handler, a failed body), and the client has gone (read by the handler through Request).
  std::atomic<bool> closeAfter_{false};
  std::atomic<bool> gone_{false};
};

}  // namespace vantrel::http
