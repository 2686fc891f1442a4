/*
 * Performs one GET over libcurl and follows redirects by hand, one loop pass per request, all on
 * one curl handle. Each pass starts a fresh Exchange that the header, body and progress callbacks
 * share through their user pointers. The header callback judges status and declared length before
 * body bytes reach the sink, the body callback enforces the limit while streaming, and the
 * progress callback polls the stop signal. A header or body callback that ends the transfer
 * records why in the Exchange, and fetchRelease reads that record before curl's own result code.
 */
#include "update/release_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "base/text.h"
#include "update/release_redirect.h"

namespace vantrel::update {

namespace {

constexpr std::string_view kFetchRelease = "fetch release: ";
constexpr std::string_view kReadRelease = "read release: ";
// Like the standard library clients, never send loopback traffic through a proxy.
constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";

Error fetchFailure(std::string_view reason) {
  return Error::failure(std::string(kFetchRelease).append(reason));
}

// libcurl wants one initialisation per process before any handle exists.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The lowercase variable wins, and an empty value counts as unset. A lone * already exempts all
// hosts and libcurl honours it only as the whole list, so nothing is appended to it.
std::string noProxyList() {
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  if (!env || !*env) return std::string(kLoopback);
  if (std::string_view(env) == "*") return "*";
  return std::string(env) + "," + std::string(kLoopback);
}

// What one request came to, as its callbacks saw it.
struct Exchange {
  // Why a callback ended the transfer on purpose. curl reports such an abort only as a generic
  // error, so the reason is kept here; No leaves the verdict to curl's result code.
  enum class Stopped { No, Redirect, Status, DeclaredTooLarge, BodyTooLarge, Sink };

  CURL* curl = nullptr;
  const Stop* stop = nullptr;
  ByteSink* sink = nullptr;
  int64_t limit = 0;

  bool headersDone = false;
  long status = 0;
  std::string location;
  int64_t received = 0;
  Stopped stopped = Stopped::No;
  // Set together with Stopped::Sink, so fetchRelease may dereference it in that case.
  std::optional<Error> sinkError;
};

// Receives one header line per call. Returning len lets the transfer go on; returning 0, fewer
// bytes than were delivered, makes curl abort it.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  // A status line opens a new header block, so a Location from an interim answer must not carry
  // over to the real one.
  if (text::startsWith(line, "HTTP/")) {
    x.location.clear();
    return len;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && text::asciiLower(line.substr(0, colon)) == "location") {
      x.location = std::string(text::trimSpace(line.substr(colon + 1)));
    }
    return len;
  }
  // The end of a header block: an interim answer is followed by the real one.
  long status = 0;
  curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return len;
  x.headersDone = true;
  x.status = status;
  // A redirect status without a Location falls through to the next check and is reported as a
  // plain HTTP status.
  if (isRedirectStatus(status) && !x.location.empty()) {
    x.stopped = Exchange::Stopped::Redirect;
    return 0;
  }
  if (status != 200) {
    x.stopped = Exchange::Stopped::Status;
    return 0;
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // Without a declared length curl gives -1, which passes here and leaves the limit to onBody. A
  // length equal to the limit is accepted.
  if (declared > x.limit) {
    x.stopped = Exchange::Stopped::DeclaredTooLarge;
    return 0;
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t len = size * count;
  // At most limit + 1 bytes reach the sink: one more than allowed proves the excess.
  size_t take =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), x.limit + 1 - x.received));
  // With limit 10 and 8 bytes received, a piece of 5 is cut to 3; the sink then holds 11 and the
  // check below ends the transfer.
  if (take > 0) {
    if (auto st = x.sink->write(std::string_view(data, take)); !st) {
      x.sinkError = std::move(st).error();
      x.stopped = Exchange::Stopped::Sink;
      return 0;
    }
    x.received += static_cast<int64_t>(take);
  }
  if (x.received > x.limit) {
    x.stopped = Exchange::Stopped::BodyTooLarge;
    return 0;
  }
  return len;
}

// A nonzero return makes curl abort. Stopped remains No, so fetchRelease reports the stop reason
// through its result code branch.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->stop->stopped() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

TlsTrust TlsTrust::fromEnvironment() {
  TlsTrust trust;
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) trust.caFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) trust.caDir = dir;
  return trust;
}

Status fetchRelease(const TlsTrust& trust, const Stop& stop, const std::string& url, int64_t limit,
                    ByteSink& sink) {
  initCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fetchFailure("cannot create HTTP client");
  CURL* c = handle.get();
  const std::string noProxy = noProxyList();
  char errorText[CURL_ERROR_SIZE];

  std::string current = url;
  // Counts the requests of the chain including the current one, which is the number checkRedirect
  // expects.
  for (int requests = 1;; ++requests) {
    Exchange x;
    x.curl = c;
    x.stop = &stop;
    x.sink = &sink;
    x.limit = limit;
    errorText[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects follow our own rule below
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Debian's libcurl reads no SSL_CERT_* variables itself.
    if (!trust.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, trust.caFile.c_str());
    if (!trust.caDir.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, trust.caDir.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    // curl calls the progress callback only while this option is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    long timeoutMs = 0;  // none: the stop signal bounds the call
    if (auto deadline = stop.deadline()) {
      // Rounded up, so that when libcurl gives up the stop signal has stopped too.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Stop::Clock::now());
      // A deadline 1500.2 ms ahead rounds up to 1501 and is set as 1502. One already past gives 1,
      // because 0 would mean no timeout.
      timeoutMs = std::max<long>(1, static_cast<long>(left.count()) + 1);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    if (stop.stopped()) return fetchFailure(stop.reason());

    CURLcode rc = curl_easy_perform(c);

    // The callback's verdict comes first: its abort also makes rc an error, which would hide the
    // real cause.
    switch (x.stopped) {
      case Exchange::Stopped::Redirect: {
        auto next = resolveLocation(current, x.location);
        if (!next) return fetchFailure(next.error().text());
        // Compared with the chain's first URL, not the current one, while a relative Location
        // above is resolved against the current one.
        if (auto st = checkRedirect(requests, url, *next); !st)
          return fetchFailure(st.error().text());
        current = std::move(*next);
        continue;
      }
      case Exchange::Stopped::Status:
        return Error::failure("release server returned HTTP " + std::to_string(x.status));
      case Exchange::Stopped::DeclaredTooLarge:
      case Exchange::Stopped::BodyTooLarge:
        return Error::failure(std::string(kTooLarge));
      case Exchange::Stopped::Sink:
        return Error::failure(std::string(kReadRelease).append(x.sinkError->text()));
      case Exchange::Stopped::No:
        break;
    }
    if (rc != CURLE_OK) {
      std::string reason = stop.stopped() ? stop.reason()
                           : errorText[0] ? std::string(errorText)
                                          : std::string(curl_easy_strerror(rc));
      // Once the final headers were accepted, a failure belongs to reading the body, hence the
      // other prefix.
      if (x.headersDone) return Error::failure(std::string(kReadRelease).append(reason));
      return fetchFailure(reason);
    }
    if (!x.headersDone) return fetchFailure("no answer");
    return {};
  }
}

}  // namespace vantrel::update
