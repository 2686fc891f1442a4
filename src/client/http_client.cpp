/*
 * Performs one libcurl transfer at a time on a reused handle. request() sets every option afresh,
 * and the callbacks share a Transfer on its stack: onWrite() sends a 2xx body to the sink and
 * keeps the start of any other, onRead() pulls a streamed upload, and onProgress() watches the
 * stop signal. Afterwards the outcome is judged in a fixed order: sink or source failure, refusal
 * by status, then libcurl's own error.
 */
#include "client/http_client.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include <boost/json/parse.hpp>

#include "base/text.h"
#include "client/error.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kUserAgent = "kestrumctl";
// Hosts the environment's proxies never apply to.
constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";
constexpr long kUploadBuffer = 512 * 1024;
// Answers are read in large pieces: fewer wake-ups and copies for pages and downloads.
constexpr long kReceiveBuffer = 256 * 1024;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The first of the variables that is set and not empty.
std::string envAny(const char* upper, const char* lower) {
  std::string v = env(upper);
  return v.empty() ? env(lower) : v;
}

// The callbacks can only return a number to libcurl, so whatever request() must know afterwards is
// left here.
struct Transfer {
  CURL* curl = nullptr;
  const Stop* stop = nullptr;
  BodySink* sink = nullptr;
  BodySource* source = nullptr;
  long status = 0;
  std::string refusal;
  bool refusalFull = false;
  // Kept whole so that request() returns the original error instead of libcurl's generic write or
  // read failure.
  std::optional<Error> failure;  // from the sink or the source
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The status line precedes the body, so the code is known by the first chunk and is looked up
  // only until it is non-zero.
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status >= 200 && t->status <= 299) {
    if (auto st = t->sink->write(std::string_view(data, n)); !st) {
      t->failure = std::move(st).error();
      // Returning fewer bytes than were offered makes libcurl end the transfer.
      return 0;
    }
    return n;
  }
  // A refusal: its first MiB is enough for the envelope; the rest is not read.
  const size_t room = kMaxRefusalBytes - t->refusal.size();
  t->refusal.append(data, std::min(n, room));
  // Also true when the chunk exactly fills the room. The write error this provokes is not
  // reported, because request() looks at the status before the result code.
  if (n >= room) {
    t->refusalFull = true;
    return 0;
  }
  return n;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto n = t->source->read(buffer, size * count);
  if (!n) {
    t->failure = std::move(n).error();
    // A distinct value is needed here, since returning 0 would mean the body is complete.
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which request() words as
// "interrupted".
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop->stopped() ? 1 : 0;
}

// libcurl does not copy the list, so this object must live until the transfer is over.
struct Headers {
  curl_slist* list = nullptr;
  ~Headers() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

}  // namespace

struct HttpClient::Handle {
  CURL* curl = curl_easy_init();
  ~Handle() { curl_easy_cleanup(curl); }
};

HttpClient::HttpClient(const Stop& stop, int64_t timeoutNs)
    : handle_(std::make_unique<Handle>()), stop_(stop) {
  // Round up: a limit below one millisecond must not read as "no limit".
  const int64_t ms = timeoutNs / 1000000 + (timeoutNs % 1000000 != 0 ? 1 : 0);
  // Zero and negative limits become 1 ms, because libcurl reads 0 as unlimited. The upper bound
  // keeps the later cast to long exact. 1500000 ns gives 2 ms.
  timeoutMs_ = std::max<int64_t>(1, std::min<int64_t>(ms, LONG_MAX));
}

// Defined here because unique_ptr needs the complete Handle type to delete it.
HttpClient::~HttpClient() = default;

void HttpClient::useUnixSocket(std::string path) {
  unixSocket_ = std::move(path);
}

Status HttpClient::request(std::string_view method, const std::string& url, const RequestBody* body,
                           BodySink& sink) {
  CURL* curl = handle_->curl;
  if (!curl) return Error::failure("curl: cannot start a transfer");
  // Reset keeps the open connections for the next request of the run.
  curl_easy_reset(curl);
  Transfer t;
  t.curl = curl;
  t.stop = &stop_;
  t.sink = &sink;
  // Starts empty, so a non-empty text after the transfer means libcurl had details to give.
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A redirect is therefore seen as a 3xx status and reported as a refusal.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs_));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // libcurl calls the progress function only when this is off; without it the stop signal would go
  // unnoticed during a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  if (!unixSocket_.empty()) {
    curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, unixSocket_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  } else {
    // The environment's proxies, read as the variables are commonly read (upper case first,
    // HTTP_PROXY included), but never for loopback.
    const bool https = text::asciiLower(url.substr(0, 8)) == "https://";
    const std::string proxy =
        https ? envAny("HTTPS_PROXY", "https_proxy") : envAny("HTTP_PROXY", "http_proxy");
    std::string noProxy = envAny("NO_PROXY", "no_proxy");
    noProxy += noProxy.empty() ? "" : ",";
    noProxy += kLoopback;
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    // Debian's libcurl reads neither variable by itself.
    const std::string caFile = env("SSL_CERT_FILE");
    const std::string caDir = env("SSL_CERT_DIR");
    // Set only when given, so that libcurl's built-in certificate locations otherwise stay in
    // force.
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (!caDir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.c_str());
  }

  Headers headers;
  headers.add("Accept: application/json");
  // No 100-continue round trip before a body.
  headers.add("Expect:");
  if (body) {
    // A header name with nothing after the colon removes the form content type libcurl would add
    // to a POST by itself.
    headers.add(body->contentType.empty() ? std::string("Content-Type:")
                                          : "Content-Type: " + std::string(body->contentType));
    // Chosen for every method with a body, as it selects how the body is sent;
    // CURLOPT_CUSTOMREQUEST below then changes only the method's name.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (body->stream) {
      t.source = body->stream;
      // The source does not tell its length in advance, so no Content-Length can be sent.
      headers.add("Transfer-Encoding: chunked");
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(curl, CURLOPT_READDATA, &t);
      curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
    } else {
      // The length is given explicitly because the view need not end in a zero byte. libcurl does
      // not copy these bytes, so they must stay valid until the transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body->bytes.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->bytes.data());
    }
    if (method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
    }
  } else if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  const CURLcode rc = curl_easy_perform(curl);
  // Comes before the status check: a sink failure happens under a 2xx status, and a failed source
  // is reported even if the service has already refused.
  if (t.failure) return std::move(*t.failure);
  // Without a body onWrite() never ran, so an empty 404 or 204 gets its status here.
  if (t.status == 0) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
  // Once a refusal's head has arrived it is reported, however its body ended.
  if (t.status != 0 && (t.status < 200 || t.status > 299)) {
    return refusalFromBody(static_cast<int>(t.status), t.refusal);
  }
  // Reached with a 2xx status too, when the body broke off. The sink may already hold part of it,
  // so callers must not use that data after a failure.
  if (rc != CURLE_OK) {
    // The stop signal comes first, then libcurl's detailed text, then the general description of
    // the result code.
    std::string reason = rc == CURLE_ABORTED_BY_CALLBACK ? std::string(kInterrupted)
                         : errorText[0]                  ? std::string(errorText)
                                                         : curl_easy_strerror(rc);
    // The URL's host means nothing on a Unix socket; the socket path tells what was dialled.
    if (!unixSocket_.empty() && rc == CURLE_COULDNT_CONNECT) {
      reason = "unix socket " + unixSocket_ + ": " + reason;
    }
    // The URL itself is at fault, so this is a usage error with exit 2 rather than a network error
    // with exit 3.
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
      return usageError(std::string(method) + " " + url + ": " + reason);
    }
    return networkError(std::string(method) + " \"" + url + "\": " + reason);
  }
  return {};
}

// Always yields a refusal with a code and a message. A body that is not JSON, is not an object, or
// was cut off at the size limit simply leaves both to the defaults at the end.
Error refusalFromBody(int status, std::string_view body) {
  std::string code;
  std::string message;
  boost::system::error_code ec;
  boost::json::parse_options options;
  // Bad UTF-8 is let through so that it does not cost the whole message; repairUtf8() is applied
  // to the strings taken out.
  options.allow_invalid_utf8 = true;
  options.max_depth = 10000;
  boost::json::value v = boost::json::parse(body, ec, {}, options);
  if (!ec && v.is_object()) {
    // Member names match exactly first, then ignoring case.
    for (bool exact : {true, false}) {
      for (const auto& member : v.get_object()) {
        const std::string_view key = member.key();
        const auto& value = member.value();
        // A member of another type counts as absent: {"code": 5} ends with the code "http".
        if (!value.is_string()) continue;
        const bool isCode = exact ? key == "code" : text::equalFold(key, "code");
        const bool isMessage = exact ? key == "message" : text::equalFold(key, "message");
        // The first non-empty match stays. With {"Code": "a", "code": "b"} the exact pass takes
        // "b", and the pass that ignores case finds the code already filled.
        if (isCode && code.empty()) code = text::repairUtf8(value.get_string());
        if (isMessage && message.empty()) message = text::repairUtf8(value.get_string());
      }
    }
  }
  if (code.empty()) code = kCodeHttp;
  if (message.empty()) message = "服务返回 HTTP " + std::to_string(status);
  return refusalError(status, std::move(code), std::move(message));
}

}  // namespace vantrel::client
