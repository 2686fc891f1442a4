// The one JSON writer of the system. Strings are escaped as the API promises: <, > and & as
// \u003c, \u003e, \u0026, U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD. The same
// writer produces the canonical text that request and settings digests are computed over.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::json {

class Writer {
 public:
  Writer() = default;
  // Starts with room for `capacity` bytes, for callers that know about how long the text gets.
  explicit Writer(size_t capacity) { out_.reserve(capacity); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name);
  // A key that needs no escaping (a record's member name), copied as it is.
  void plainKey(std::string_view name) {
    separate();
    out_.push_back('"');
    out_.append(name);
    out_.append("\":", 2);
    needComma_ = false;
  }
  void string(std::string_view s);
  void integer(int64_t v);
  void boolean(bool v) { scalar(v ? std::string_view("true") : std::string_view("false")); }
  void null() { scalar("null"); }
  // Writes any Boost.JSON value; object keys are written in ascending byte order.
  void value(const boost::json::value& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // A value that follows another one in the same container is preceded by a comma; one that
  // opens a container or follows a key is not.
  void separate() {
    if (needComma_) out_.push_back(',');
  }
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
    needComma_ = false;
  }
  void close(char bracket) {
    out_.push_back(bracket);
    needComma_ = true;
  }
  void scalar(std::string_view text) {
    separate();
    out_.append(text);
    needComma_ = true;
  }

  std::string out_;
  bool needComma_ = false;
};

// Appends `s` as a quoted, escaped JSON string.
void appendQuoted(std::string& out, std::string_view s);

// ASCII bytes written as they are: control characters, '"' and '\\' need escapes, and '<', '>'
// and '&' are escaped so that the text is safe inside HTML.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace vantrel::json
