/*
 * Turns a handler's writes into one framed HTTP/1.1 response. Body bytes gather in buffer_ until
 * the handler returns, flushes or fills the buffer; sendHead() then fixes the framing once and
 * sets streaming_, after which append() passes data on through sendBody(). Everything leaves
 * through transmit() or keepFinal(), which either send at once or keep the bytes in tail_ and
 * tailBody_ for the I/O thread. A failed send sets failed_, and later writes are refused.
 */
#include "http/response_writer.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "http/session.h"

namespace vantrel::http {

namespace net = boost::asio;

namespace {

// Bodies of at most this size are sent with a Content-Length; larger ones stream.
constexpr size_t kResponseBuffer = 64 * 1024;

bool bodyAllowed(int status) {
  return !(status / 100 == 1 || status == 204 || status == 304);
}

// The line that opens a chunk gives its size in hexadecimal: 255 bytes give "ff\r\n".
std::string chunkSize(size_t n) {
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, "%zx\r\n", n);
  return std::string(buf, static_cast<size_t>(len));
}

}  // namespace

Http1ResponseWriter::Http1ResponseWriter(Session& session)
    : session_(session), headers_(session.responseHeaders()) {
  headers_.clear();
}

void Http1ResponseWriter::closeAfterResponse() {
  session_.requestClose();
}

void Http1ResponseWriter::writeHeader(int status) {
  // The first status wins; later calls, including the implicit 200 of append(), flush() and
  // finish(), change nothing.
  if (status_ != 0) return;
  status_ = status;
}

Status Http1ResponseWriter::flush() {
  if (failed_) return Error::failure("response already failed");
  if (inline_ || collecting_) return Error::failure("response cannot be flushed");
  if (status_ == 0) writeHeader(200);
  if (streaming_) return {};
  return sendHead(false);
}

void Http1ResponseWriter::finishAsync() {
  // Set before finish(), so that what finish() still has to send is kept instead of sent from this
  // thread. After a chunked stream that is just the five bytes of the last chunk.
  collecting_ = true;
  finish();
  if (inline_) return session_.writeFinal(std::move(tail_), std::move(tailBody_));
  session_.sendFinal(std::move(tail_), std::move(tailBody_));
}

void Http1ResponseWriter::finish() {
  if (status_ == 0) writeHeader(200);
  if (failed_) return;
  if (!streaming_) {
    (void)sendHead(true);
  } else if (chunked_) {
    static constexpr std::string_view kLast = "0\r\n\r\n";
    if (!transmit({net::buffer(kLast.data(), kLast.size())})) failed_ = true;
  }
  // With 10 bytes declared and 4 written, the client would take the next response's first 6 bytes
  // for this body, so the connection cannot be reused. A HEAD response has no body to fall short.
  if (declared_ && written_ < *declared_ && !session_.isHead()) session_.requestClose();
}

Status Http1ResponseWriter::append(std::string_view data, std::string* owned) {
  if (status_ == 0) writeHeader(200);
  if (failed_) return Error::failure("response already failed");
  if (!bodyAllowed(status_)) return Error::failure("response status does not allow a body");
  // Counted before the HEAD return below, so that a HEAD handler writing 300 bytes still gets
  // "Content-Length: 300" although nothing is buffered.
  written_ += data.size();
  if (declared_ && written_ > *declared_)
    return Error::failure("wrote more than the declared Content-Length");
  if (session_.isHead()) return {};
  if (!streaming_) {
    if (owned && buffer_.empty()) {
      // `data` views the string moved from here, so nothing after this may read it.
      buffer_ = std::move(*owned);
    } else {
      buffer_.append(data);
    }
    // An inline response is never streamed, whatever its size; otherwise reaching 65536 buffered
    // bytes fixes the framing before the total length is known.
    if (!inline_ && buffer_.size() >= kResponseBuffer) return sendHead(false);
    return {};
  }
  return sendBody(data);
}

Status Http1ResponseWriter::sendHead(bool final) {
  streaming_ = true;
  // How the body is framed: the handler's Content-Length, the length of a body that is
  // whole, chunks, or (HTTP/1.0) the end of the connection.
  const bool hasBody = bodyAllowed(status_);
  bool lengthFromBody = false;
  if (hasBody) {
    auto declared = headers_.get("Content-Length");
    if (!declared.empty()) {
      declared_ = std::strtoull(std::string(declared).c_str(), nullptr, 10);
    } else if (final && session_.isHead() && written_ == 0) {
      // A HEAD answer whose handler wrote no body does not know the length of the GET's
      // body: it states none rather than a wrong 0.
    } else if (final) {
      lengthFromBody = true;
      // Equal to written_, so the shortfall check in finish() does not fire.
      declared_ = written_;
    } else if (session_.http11()) {
      chunked_ = true;
    } else {
      session_.requestClose();
    }
  } else {
    headers_.remove("Content-Length");
    headers_.remove("Transfer-Encoding");
  }
  // Read only after the framing choice, which may itself have asked for the close.
  const bool closing = session_.closesAfterResponse();

  std::string head;
  head.reserve(256);
  auto line = [&head](std::string_view name, std::string_view value) {
    head.append(name).append(": ", 2).append(value).append("\r\n", 2);
  };
  char digits[24];
  // Each result views `digits` and lasts until the next call, so it must be appended first. The
  // largest uint64_t has 20 digits and fits.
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
  if (!hasDate) line("Date", session_.date().now());
  if (lengthFromBody) line("Content-Length", number(written_));
  if (chunked_) line("Transfer-Encoding", "chunked");
  if (hasBody && !hasType && written_ > 0) line("Content-Type", "text/plain; charset=utf-8");
  if (closing) line("Connection", "close");
  head.append("\r\n", 2);

  std::string body = std::move(buffer_);
  buffer_.clear();
  Status st;
  // An empty body, as after a flush() before the first write, must not be sent as a chunk: size 0
  // would end the response.
  if (chunked_ && !body.empty()) {
    std::string size = chunkSize(body.size());
    st =
        transmit({net::buffer(head), net::buffer(size), net::buffer(body), net::buffer("\r\n", 2)});
  } else if (collecting_ || inline_) {
    keepFinal(std::move(head), std::move(body));
  } else {
    st = transmit({net::buffer(head), net::buffer(body)});
  }
  if (!st) failed_ = true;
  return st;
}

// Head and body stay two strings while nothing else is kept; otherwise all are joined into tail_
// in sending order.
void Http1ResponseWriter::keepFinal(std::string head, std::string body) {
  if (tail_.empty() && tailBody_.empty()) {
    tail_ = std::move(head);
    tailBody_ = std::move(body);
    return;
  }
  tail_.append(tailBody_).append(head).append(body);
  tailBody_.clear();
}

Status Http1ResponseWriter::sendBody(std::string_view data) {
  // An empty chunk would read as the end of the body.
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

Status Http1ResponseWriter::transmit(std::vector<net::const_buffer> buffers) {
  if (!collecting_ && !inline_) return session_.send(std::move(buffers));
  // A body kept apart comes before the new bytes, so it is joined first. The buffers are copied
  // because they may point at the caller's locals, which are gone when the I/O thread writes.
  tail_.append(tailBody_);
  tailBody_.clear();
  for (const auto& b : buffers) tail_.append(static_cast<const char*>(b.data()), b.size());
  return {};
}

}  // namespace vantrel::http
