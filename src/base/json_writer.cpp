#include "base/json_writer.h"

#include <algorithm>
#include <cmath>

#include <boost/json/serialize.hpp>

#include "base/text.h"

namespace vantrel::json {

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // Bytes that need no escaping are copied in runs; only the others are looked at one by one.
  size_t run = 0;
  size_t pos = 0;
  auto flush = [&](size_t end) { out.append(s.data() + run, end - run); };
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c >= 0x80) {
      size_t start = pos;
      char32_t cp = text::decodeRune(s, pos);
      bool invalid = cp == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD";
      if (cp == 0x2028 || cp == 0x2029 || invalid) {
        flush(start);
        out.append(cp == 0x2028 ? "\\u2028" : cp == 0x2029 ? "\\u2029" : "\\ufffd");
        run = pos;
      }
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++pos;
      continue;
    }
    flush(pos);
    ++pos;
    run = pos;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default:  // <, >, & and the other control characters
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  flush(pos);
  out.push_back('"');
}

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void Writer::beginObject() {
  separate();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::endObject() {
  out_.push_back('}');
  first_.pop_back();
}

void Writer::beginArray() {
  separate();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::endArray() {
  out_.push_back(']');
  first_.pop_back();
}

void Writer::key(std::string_view name) {
  separate();
  appendQuoted(out_, name);
  out_.push_back(':');
  afterKey_ = true;
}

void Writer::string(std::string_view s) {
  separate();
  appendQuoted(out_, s);
}

void Writer::integer(int64_t v) {
  separate();
  out_.append(std::to_string(v));
}

void Writer::boolean(bool v) {
  separate();
  out_.append(v ? "true" : "false");
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      null();
      break;
    case boost::json::kind::bool_:
      boolean(v.get_bool());
      break;
    case boost::json::kind::int64:
      integer(v.get_int64());
      break;
    case boost::json::kind::uint64:
      separate();
      out_.append(std::to_string(v.get_uint64()));
      break;
    case boost::json::kind::double_: {
      separate();
      double d = v.get_double();
      if (!std::isfinite(d)) {
        out_.append("null");  // JSON has no infinities; callers never store them
      } else {
        out_.append(boost::json::serialize(boost::json::value(d)));
      }
      break;
    }
    case boost::json::kind::string:
      string(v.get_string());
      break;
    case boost::json::kind::array:
      beginArray();
      for (const auto& item : v.get_array()) value(item);
      endArray();
      break;
    case boost::json::kind::object: {
      const auto& obj = v.get_object();
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      std::sort(members.begin(), members.end(),
                [](auto* a, auto* b) { return a->key() < b->key(); });
      beginObject();
      for (const auto* kv : members) {
        key(kv->key());
        value(kv->value());
      }
      endObject();
      break;
    }
  }
}

}  // namespace vantrel::json
