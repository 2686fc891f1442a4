// The response writer a connection hands its handler: frames the response as HTTP/1.1 (a
// Content-Length for a whole body, chunks for a streamed one, or the end of the connection for
// HTTP/1.0) and sends it through the connection.
#pragma once

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "http/message.h"

namespace vantrel::http {

class Session;

// One response; lives on the thread that runs the handler, for the handler's call.
class Http1ResponseWriter : public ResponseWriter {
 public:
  explicit Http1ResponseWriter(Session& session);

  Headers& header() override { return headers_; }
  bool headerWritten() const override { return status_ != 0; }
  void closeAfterResponse() override;
  void writeHeader(int status) override;
  Status write(std::string_view data) override { return append(data, nullptr); }
  Status writeOwned(std::string data) override { return append(data, &data); }
  Status flush() override;

  // The handler runs on the I/O thread, which must never block: the whole response is kept
  // and written once the handler returns.
  void keepWholeResponse() { inline_ = true; }
  // Ends the response without waiting: the remaining bytes are written by the connection's
  // I/O thread, which then goes on with the next request.
  void finishAsync();
  // Sends whatever is still buffered and ends the body.
  void finish();
  bool failed() const { return failed_; }

 private:
  // `owned`, when given, holds `data` and is taken over instead of copied where it can be.
  Status append(std::string_view data, std::string* owned);
  // Writes the head and the buffered body; `final` when the handler has returned.
  Status sendHead(bool final);
  // Keeps a response's last head and body for the I/O thread to send.
  void keepFinal(std::string head, std::string body);
  Status sendBody(std::string_view data);
  // Sends `buffers` now, or adds them to the kept bytes when the I/O thread sends them.
  Status transmit(std::vector<boost::asio::const_buffer> buffers);

  Session& session_;
  Headers& headers_;  // the connection's, emptied for this response
  int status_ = 0;
  // How the response leaves: kept whole for the I/O thread (`inline_`: the handler ran there;
  // `collecting_`: the handler has returned), or written by the worker as it comes.
  bool collecting_ = false;
  bool inline_ = false;
  bool streaming_ = false;  // the head has gone (or is kept); further bytes are body
  bool chunked_ = false;
  bool failed_ = false;
  uint64_t written_ = 0;
  std::optional<uint64_t> declared_;
  std::string buffer_;    // body bytes not yet sent
  std::string tail_;      // the kept bytes
  std::string tailBody_;  // a whole body kept apart from its head, so it is never copied
};

}  // namespace vantrel::http
