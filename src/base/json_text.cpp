#include "base/json_text.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <vector>

#include "base/text.h"

namespace vantrel::json {

namespace {

constexpr size_t kMaxDepth = 64;
// Records have a few members; past this many distinct keys an object is refused for its unknown
// members anyway, so folding stops looking.
constexpr size_t kFoldedKeysPerObject = 16;

// Builds the value of one JSON text through Boost.JSON's parser. Boost keeps the last value of a
// repeated key but at the key's first place, which loses the document order between spellings
// that differ only in case ("a", "A", "a"). Renaming each key to the first spelling seen in its
// object that matches it ignoring case makes every such repeat an exact one, so the value that
// comes last in the text is the one kept, as record decoding promises.
class FoldingHandler {
 public:
  static constexpr size_t max_object_size = boost::json::object::max_size();
  static constexpr size_t max_array_size = boost::json::array::max_size();
  static constexpr size_t max_key_size = boost::json::string::max_size();
  static constexpr size_t max_string_size = boost::json::string::max_size();

  using ec = boost::system::error_code;
  using sv = boost::json::string_view;

  FoldingHandler() { st_.reset(); }
  boost::json::value release() { return st_.release(); }

  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(size_t n, ec&) {
    st_.push_array(n);
    return true;
  }
  bool on_object_begin(ec&) {
    objectStarts_.push_back(keys_.size());
    return true;
  }
  bool on_object_end(size_t n, ec&) {
    keys_.resize(objectStarts_.back());
    objectStarts_.pop_back();
    st_.push_object(n);
    return true;
  }
  bool on_string_part(sv s, size_t, ec&) {
    st_.push_chars(s);
    return true;
  }
  bool on_string(sv s, size_t, ec&) {
    st_.push_string(s);
    return true;
  }
  bool on_key_part(sv s, size_t, ec&) {
    key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(sv s, size_t, ec&) {
    key_.append(s.data(), s.size());
    st_.push_key(spelling());
    key_.clear();
    return true;
  }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(int64_t v, sv, ec&) {
    st_.push_int64(v);
    return true;
  }
  bool on_uint64(uint64_t v, sv, ec&) {
    st_.push_uint64(v);
    return true;
  }
  bool on_double(double v, sv, ec&) {
    st_.push_double(v);
    return true;
  }
  bool on_bool(bool v, ec&) {
    st_.push_bool(v);
    return true;
  }
  bool on_null(ec&) {
    st_.push_null();
    return true;
  }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }

 private:
  // The spelling under which the current key is stored in its object.
  std::string_view spelling() {
    const size_t start = objectStarts_.back();
    for (size_t i = start; i < keys_.size(); ++i) {
      if (text::equalFold(keys_[i], key_)) return keys_[i];
    }
    if (keys_.size() - start < kFoldedKeysPerObject) {
      keys_.push_back(key_);
      return keys_.back();
    }
    return key_;
  }

  boost::json::value_stack st_;
  std::string key_;
  // Keys seen in the open objects, innermost last; objectStarts_ marks where each begins.
  std::vector<std::string> keys_;
  std::vector<size_t> objectStarts_;
};

}  // namespace

bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

JsonText parseJsonText(std::string_view bytes) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;  // replaced by U+FFFD when read into records
  options.max_depth = kMaxDepth;
  boost::json::basic_parser<FoldingHandler> parser(options);
  boost::system::error_code ec;
  // Given the whole input, the parser stops after the first complete value.
  size_t used = parser.write_some(false, bytes.data(), bytes.size(), ec);
  JsonText out;
  if (ec) {
    if (ec == boost::json::error::incomplete) {
      out.fault = "unexpected end of JSON input";
    } else {
      out.fault = ec.message() + " at byte " + std::to_string(used);
    }
    return out;
  }
  out.value = parser.handler().release();
  for (size_t i = used; i < bytes.size(); ++i) {
    if (!isJsonSpace(bytes[i])) {
      out.trailing = true;
      break;
    }
  }
  return out;
}

}  // namespace vantrel::json
