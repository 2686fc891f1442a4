#include "client/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/json/parse.hpp>

#include "base/fs.h"
#include "base/json_layout.h"
#include "client/error.h"

namespace vantrel::client {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && isSpace(s[i])) ++i;
}

// The end of the string that starts at the quote at `i`, after its closing quote.
size_t stringEnd(std::string_view s, size_t i) {
  size_t end = i + 1;
  while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
  return std::min(end + 1, s.size());
}

// The end of the value that starts at `i` (valid JSON assumed).
size_t valueEnd(std::string_view s, size_t i) {
  size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i);
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || isSpace(c))) {
      return i;
    }
    ++i;
  }
  return i;
}

}  // namespace

std::optional<JsonMembers> objectMembers(std::string_view s) {
  if (!json::validityFault(s, true).empty()) return std::nullopt;
  size_t i = 0;
  skipSpace(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  JsonMembers members;
  for (;;) {
    skipSpace(s, i);
    if (s[i] == '}') break;
    const size_t keyEnd = stringEnd(s, i);
    boost::system::error_code ec;
    boost::json::parse_options options;
    boost::json::value key = boost::json::parse(s.substr(i, keyEnd - i), ec, {}, options);
    if (ec || !key.is_string()) return std::nullopt;
    i = keyEnd;
    skipSpace(s, i);
    ++i;  // ':'
    skipSpace(s, i);
    const size_t end = valueEnd(s, i);
    members[std::string(key.get_string())] = std::string(s.substr(i, end - i));
    i = end;
    skipSpace(s, i);
    if (s[i] == ',') ++i;
  }
  return members;
}

Result<JsonMembers> readJSON(Client& c) {
  const std::string path = c.options.one("file");
  if (path.empty()) return usageError("需要 --file FILE，或 --file - 从标准输入读取 JSON");
  fs::Fd own;
  int fd = c.in;
  if (path != "-") {
    own = fs::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!own) return usageError(fs::errnoError("open", path).text());
    fd = own.get();
  }
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return usageError(fs::errnoError("read", path).text());
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxInputFile) {
      return usageError("输入文件不能超过 8 MiB");
    }
    data.append(buf, static_cast<size_t>(n));
  }
  auto members = objectMembers(data);
  if (!members) return usageError("输入必须为一个 JSON 对象");
  return std::move(*members);
}

}  // namespace vantrel::client
