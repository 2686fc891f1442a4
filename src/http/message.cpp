/*
 * Looks up header fields, path parameters and query parameters, and decodes percent escapes.
 * Header lookups scan the list in order and compare names through one shared function. The raw
 * query is kept undecoded: each lookup walks it again, splitting it into pairs and decoding them
 * as it goes, so no parsed state can go stale.
 */
#include "http/message.h"

#include <strings.h>

namespace vantrel::http {

bool sameFieldName(std::string_view a, std::string_view b) {
  // Equal sizes are checked first, so the comparison stays inside both views, which need no
  // terminating NUL.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The view points into the stored field, so it is good only until the fields change. An empty
// value looks the same as an absent field; has() tells them apart.
std::string_view Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (sameFieldName(n, name)) return v;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const auto& field : fields_) {
    if (sameFieldName(field.first, name)) return true;
  }
  return false;
}

void Headers::set(std::string_view name, std::string_view value) {
  // Removing first and then appending moves a replaced field to the end of the order.
  remove(name);
  fields_.emplace_back(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(name, value);
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return sameFieldName(f.first, name); });
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [n, v] : params) {
    // Unlike header names, parameter names must match in case.
    if (n == name) return v;
  }
  return {};
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must be present: "%4" fails here, while "%41" goes on to give 4 * 16 + 1 = 65,
      // 'A'.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Steps over the digits, so decoded output is never decoded again: "%2541" gives "%41".
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Calls `visit(key, value)` for each well-formed pair of a form-encoded query; pairs with
// malformed escapes or a ';' are skipped.
template <class Visit>
static void forEachQueryPair(std::string_view query, Visit visit) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Without the npos check, amp + 1 would wrap to 0 and the last pair would be visited forever.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Splitting comes before decoding, so an escaped '&' or '=' stays data. Only the first '='
    // splits: "a=b=c" gives "a" and "b=c", and a bare "a" has an empty value.
    size_t eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!key || !value) continue;
    if (!visit(*key, std::move(*value))) return;
  }
}

// A field added to Request must be reset here too, or its value carries over to the next request.
// The pointers are dropped, not freed.
void Request::clear() {
  method.clear();
  target.clear();
  path.clear();
  rawQuery.clear();
  headers.clear();
  host.clear();
  remoteAddress.clear();
  body = nullptr;
  params.clear();
  route = nullptr;
  clientGone = nullptr;
}

std::optional<std::string> Request::query(std::string_view name) const {
  std::optional<std::string> found;
  forEachQueryPair(rawQuery, [&](const std::string& key, std::string&& value) {
    if (key != name) return true;
    found = std::move(value);
    // Returning false ends the walk at the first well-formed match: "a=%zz&a=1" gives "1".
    return false;
  });
  return found;
}

std::vector<std::string> Request::queryAll(std::string_view name) const {
  std::vector<std::string> values;
  forEachQueryPair(rawQuery, [&](const std::string& key, std::string&& value) {
    if (key == name) values.push_back(std::move(value));
    return true;
  });
  return values;
}

std::string_view statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace vantrel::http
