// In-memory request and response for unit tests of handlers and helpers.
#pragma once

#include <string>

#include "http/message.h"

namespace testing_support {

// Hands out a fixed string piece by piece: pos_ remembers how far earlier reads got. With 5 bytes
// and a size of 3, reads return 3, 2 and then 0 from there on.
class StringBody : public vantrel::http::BodyReader {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  vantrel::Result<size_t> read(char* buffer, size_t size) override {
    size_t n = std::min(size, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }
  // The length of the whole body, however much of it has been read.
  std::optional<uint64_t> contentLength() const override { return data_.size(); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

class RecordingWriter : public vantrel::http::ResponseWriter {
 public:
  vantrel::http::Headers& header() override { return headers; }
  void writeHeader(int s) override {
    // The first status wins; later calls change nothing.
    if (status == 0) status = s;
  }
  vantrel::Status write(std::string_view data) override {
    // Writing a body before any status settles it as 200, so a later writeHeader has no effect.
    if (status == 0) status = 200;
    body.append(data);
    return {};
  }
  bool headerWritten() const override { return status != 0; }
  void closeAfterResponse() override {}

  int status = 0;
  vantrel::http::Headers headers;
  std::string body;
};

// A request with a body, ready for a handler or helper.
struct FakeRequest {
  explicit FakeRequest(std::string body = "", std::string method = "POST", std::string path = "/")
      : bodyReader(std::move(body)) {
    request.method = std::move(method);
    request.path = std::move(path);
    // Points into this object, so the request must not be used after the FakeRequest is gone.
    request.body = &bodyReader;
  }
  StringBody bodyReader;
  vantrel::http::Request request;
};

}  // namespace testing_support
