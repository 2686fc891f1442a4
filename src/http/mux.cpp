/*
 * Sends a request to the handler registered under the longest prefix of its path, or answers it
 * here with a redirect or a 404. serve() first deals with the path's form, so apart from CONNECT
 * requests the prefixes are compared with clean paths; then it scans the entries filled by
 * handle() and calls the winner.
 */
#include "http/mux.h"

#include "http/router.h"

namespace vantrel::http {

void PrefixMux::handle(std::string prefix, Handler handler) {
  entries_.emplace_back(std::move(prefix), std::move(handler));
}

// Quotes are escaped too, because redirect() places the result inside a double-quoted href.
static std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void redirect(ResponseWriter& w, const Request& r, const std::string& location, int status) {
  w.header().set("Location", location);
  if (r.method == "GET" || r.method == "HEAD") {
    w.header().set("Content-Type", "text/html; charset=utf-8");
    w.writeHeader(status);
    (void)w.write("<a href=\"" + htmlEscape(location) + "\">" + std::string(statusText(status)) +
                  "</a>.\n\n");
    return;
  }
  w.writeHeader(status);
}

void PrefixMux::serve(ResponseWriter& w, Request& r) const {
  if (r.method != "CONNECT" && !isCleanPath(r.path)) {
    std::string clean = cleanPath(r.path);
    if (clean != r.path) {
      return redirect(w, r, r.rawQuery.empty() ? clean : clean + "?" + r.rawQuery, 301);
    }
  }
  const Handler* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, handler] : entries_) {
    // The strict comparison keeps the first entry registered when the same prefix appears twice.
    if (r.path.starts_with(prefix) && prefix.size() > bestLength) {
      best = &handler;
      bestLength = prefix.size();
    } else if (prefix.size() > 1 && r.path + "/" == prefix) {
      // Path "/api" with query "x=1" goes to "/api/?x=1", even when the prefix "/" also matches.
      std::string location = prefix;
      if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
      return redirect(w, r, location, 301);
    }
  }
  if (!best) {
    w.header().set("Content-Type", "text/plain; charset=utf-8");
    w.header().set("X-Content-Type-Options", "nosniff");
    w.writeHeader(404);
    (void)w.write("404 page not found\n");
    return;
  }
  (*best)(w, r);
}

}  // namespace vantrel::http
