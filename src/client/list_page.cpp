#include "client/list_page.h"

#include <cstring>

#include <boost/json/parse.hpp>

namespace vantrel::client {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Walks a valid JSON text front to back; nothing is checked again.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void advance() { ++i_; }

  // Skips white space and tells whether there was any.
  bool skipSpace() {
    const size_t from = i_;
    while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
    return i_ != from;
  }

  // Skips the string at the cursor and gives its raw text between the quotes. Its end is the
  // first quote after an even run of backslashes.
  std::string_view string() {
    const size_t from = ++i_;
    for (;;) {
      const void* quote = std::memchr(s_.data() + i_, '"', s_.size() - i_);
      i_ = static_cast<const char*>(quote) - s_.data();
      size_t backslashes = 0;
      while (s_[i_ - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) break;
      ++i_;
    }
    return s_.substr(from, i_++ - from);
  }

  // Skips the value at the cursor and gives its text; `spaced` is set when white space stands
  // outside its strings.
  std::string_view value(bool& spaced) {
    const size_t from = i_;
    const char first = peek();
    if (first == '"') {
      string();
    } else if (first == '{' || first == '[') {
      size_t depth = 0;
      do {
        const char c = s_[i_];
        if (c == '"') {
          string();
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          --depth;
        } else if (isSpace(c)) {
          spaced = true;
        }
      } while (depth > 0);
    } else {
      // A number, true, false or null.
      while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' &&
             !isSpace(s_[i_])) {
        ++i_;
      }
    }
    return s_.substr(from, i_ - from);
  }

  // Calls `member(raw key)` for each member of the object at the cursor; `member` consumes the
  // value and returns false to stop. Gives false when stopped.
  template <class Member>
  bool members(bool& spaced, Member member) {
    ++i_;  // '{'
    for (;;) {
      spaced |= skipSpace();
      if (peek() == '}') {
        ++i_;
        return true;
      }
      const std::string_view key = string();
      spaced |= skipSpace();
      ++i_;  // ':'
      spaced |= skipSpace();
      if (!member(key)) return false;
      spaced |= skipSpace();
      if (peek() == ',') ++i_;
    }
  }

  size_t pos() const { return i_; }
  std::string_view from(size_t start) const { return s_.substr(start, i_ - start); }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Whether the raw key decodes to `name`; nothing when it does not decode as UTF-8 text.
std::optional<bool> keyIs(std::string_view raw, std::string_view name) {
  bool plain = true;
  for (char c : raw) plain = plain && c != '\\' && static_cast<unsigned char>(c) < 0x80;
  if (plain) return raw == name;
  boost::system::error_code ec;
  const std::string quoted = "\"" + std::string(raw) + "\"";
  boost::json::value key = boost::json::parse(quoted, ec);
  if (ec || !key.is_string()) return std::nullopt;
  return std::string_view(key.get_string()) == name;
}

ListItem item(Scanner& sc) {
  ListItem out;
  const size_t start = sc.pos();
  bool spaced = false;
  if (sc.peek() != '{') {
    out.text = sc.value(spaced);
    out.compact = !spaced;
    return out;
  }
  bool keysDecode = true;
  sc.members(spaced, [&](std::string_view key) {
    const std::optional<bool> isId = keyIs(key, "id");
    const std::string_view value = sc.value(spaced);
    if (!isId) keysDecode = false;
    if (isId.value_or(false)) out.id = value;
    return true;
  });
  if (!keysDecode) out.id = {};
  out.text = sc.from(start);
  out.compact = !spaced;
  return out;
}

}  // namespace

PageShape scanListPage(std::string_view json, ListPage& page) {
  page.items.clear();
  page.total.reset();
  Scanner sc(json);
  sc.skipSpace();
  if (sc.peek() != '{') return PageShape::NotAnObject;
  bool itemsAreArray = true;
  bool spaced = false;
  const bool decoded = sc.members(spaced, [&](std::string_view key) {
    const std::optional<bool> isItems = keyIs(key, "items");
    const std::optional<bool> isTotal = keyIs(key, "total");
    if (!isItems || !isTotal) return false;
    if (*isItems && sc.peek() == '[') {
      page.items.clear();
      itemsAreArray = true;
      sc.advance();
      for (;;) {
        sc.skipSpace();
        if (sc.peek() == ']') break;
        page.items.push_back(item(sc));
        sc.skipSpace();
        if (sc.peek() == ',') sc.advance();
      }
      sc.advance();
      return true;
    }
    const std::string_view value = sc.value(spaced);
    if (*isItems) {
      page.items.clear();
      itemsAreArray = value == "null";
    } else if (*isTotal) {
      page.total = value;
    }
    return true;
  });
  if (!decoded) return PageShape::NotAnObject;
  return itemsAreArray ? PageShape::Ok : PageShape::ItemsNotAnArray;
}

}  // namespace vantrel::client
