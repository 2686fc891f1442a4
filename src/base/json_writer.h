// The one JSON writer of the system. Strings are escaped as the API promises: <, > and & as
// \u003c, \u003e, \u0026, U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD. The same
// writer produces the canonical text that request and settings digests are computed over. For
// text meant for a terminal, HTML escaping can be switched off (<, > and & written as they are).
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantrel::json {

class Writer {
 public:
  enum class Html { Escape, Keep };

  Writer() = default;
  // Starts with room for `capacity` bytes, for callers that know about how long the text gets.
  explicit Writer(size_t capacity) { out_.resize(capacity); }
  explicit Writer(Html html) : escapeHtml_(html == Html::Escape) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name);
  // A key that needs no escaping (a record's member name), copied as it is.
  void plainKey(std::string_view name) {
    separate();
    char* to = room(name.size() + 3);
    to[0] = '"';
    std::memcpy(to + 1, name.data(), name.size());
    to[name.size() + 1] = '"';
    to[name.size() + 2] = ':';
    size_ += name.size() + 3;
    needComma_ = false;
  }
  void string(std::string_view s);
  void integer(int64_t v);
  void boolean(bool v) { scalar(v ? std::string_view("true") : std::string_view("false")); }
  void null() { scalar("null"); }
  // Writes any Boost.JSON value; object keys are written in ascending byte order.
  void value(const boost::json::value& v);
  // Writes one valid JSON text (see json_layout.h) as it stands, its insignificant white space
  // dropped: keys keep their order, numbers their bytes, strings their bytes and escapes, but
  // for <, >, & and U+2028/U+2029, escaped unless HTML escaping is off.
  void raw(std::string_view json);

  std::string_view str() const { return {out_.data(), size_}; }
  std::string take() {
    out_.resize(size_);
    size_ = 0;
    return std::move(out_);
  }

 private:
  // Where the next `n` bytes go; the text grows by them once they are counted into size_.
  char* room(size_t n) {
    if (out_.size() - size_ < n) grow(n);
    return out_.data() + size_;
  }
  void grow(size_t n);
  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  void quoted(std::string_view s);
  // A value that follows another one in the same container is preceded by a comma; one that
  // opens a container or follows a key is not.
  void separate() {
    if (needComma_) put(',');
  }
  void open(char bracket) {
    separate();
    put(bracket);
    needComma_ = false;
  }
  void close(char bracket) {
    put(bracket);
    needComma_ = true;
  }
  void scalar(std::string_view text) {
    separate();
    put(text);
    needComma_ = true;
  }

  // The text is out_[0, size_); the rest of out_ is room written into before it is counted,
  // which spares a capacity check per byte.
  std::string out_;
  size_t size_ = 0;
  bool needComma_ = false;
  bool escapeHtml_ = true;
};

// ASCII bytes written as they are: control characters, '"' and '\\' need escapes, and '<', '>'
// and '&' are escaped so that the text is safe inside HTML.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace vantrel::json
