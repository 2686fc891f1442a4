/*
 * Finds the newest stable release in a repository over HTTPS and streams its package to a sink.
 * Latest reads the head commit of the main branch and ties its later requests to that commit, so
 * listing, package name and checksum describe one snapshot; Download then takes the Release it
 * returned. Requests pass through get into fetchRelease, where libcurl callbacks record the
 * outcome in an Exchange and a loop judges it and follows redirects. The caller picks the byte
 * limit, and the callbacks enforce it while data arrives.
 */
#include "update/release_client.h"

#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/json_text.h"
#include "base/text.h"
#include "update/identity.h"
#include "update/package_checksum.h"
#include "update/stable_version.h"

namespace vantrel::update {

// ---- where the repository is ----

namespace {

#ifndef VANTREL_RELEASE_ORIGIN
#error "VANTREL_RELEASE_ORIGIN names the built-in release server origin"
#endif
constexpr std::string_view kBuiltInOrigin = VANTREL_RELEASE_ORIGIN;

}  // namespace

// Accepts a scheme, a host and an optional port. Request paths begin with a slash and are appended
// as text, so even a bare trailing slash is refused, as is a colon without a port. An empty string
// fails to parse, which keeps origin.back() valid.
bool isHttpsOrigin(std::string_view origin) {
  auto parsed = boost::urls::parse_absolute_uri(origin);
  if (!parsed) return false;
  const auto& u = *parsed;
  return u.scheme() == "https" && u.has_authority() && !u.has_userinfo() &&
         !u.encoded_host().empty() && u.encoded_path().empty() && !u.has_query() &&
         !u.has_fragment() && (!u.has_port() || !u.port().empty()) && origin.back() != '/';
}

Result<std::string> releaseOrigin() {
  // A variable that is set but empty does not count as unset: it fails the check below instead of
  // selecting the built-in origin.
  const char* fromEnv = std::getenv(std::string(kReleaseOriginVariable).c_str());
  if (!fromEnv) {
    if (!isHttpsOrigin(kBuiltInOrigin)) return Error::failure("invalid built-in release origin");
    return std::string(kBuiltInOrigin);
  }
  if (!isHttpsOrigin(fromEnv)) {
    return Error::failure(std::string("invalid ") + std::string(kReleaseOriginVariable) + " \"" +
                          fromEnv + "\": an https origin without a trailing slash is required");
  }
  return std::string(fromEnv);
}

// ---- names and paths in the repository ----

namespace {

constexpr std::string_view kRawPrefix = "/released/kestrum_release/raw/commit/";

// Slash and percent are not in the list, so pathEscape encodes both.
bool passesUnescaped(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~$&+,:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Version 1.2.0 on linux/arm64 gives "kestrum-1.2.0-linux-arm64.run". Latest looks for exactly
// this name in the release directory and in the checksum list.
Result<std::string> packageName(std::string_view version, std::string_view os,
                                std::string_view arch) {
  if (!isStableVersion(version)) return Error::failure("invalid stable version");
  if (os != "linux" || (arch != "amd64" && arch != "arm64")) {
    return Error::failure("unsupported platform " + std::string(os) + "/" + std::string(arch));
  }
  return "kestrum-" + std::string(version) + "-linux-" + std::string(arch) + ".run";
}

// Encodes a single segment: a slash inside it, byte 0x2F, gives the digits 2 and 15 and becomes
// "%2F", so it cannot open another path level.
std::string pathEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // Unsigned, so that bytes from 0x80 up shift to an index of 8 to 15 in kHex and not to a
  // negative one.
  for (unsigned char c : segment) {
    if (passesUnescaped(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The commit goes in unescaped, so callers must have passed it through isCommitID, as Latest and
// Download do. Version 1.2.0 and file SHA256SUMS end the path in "/service/v1.2.0/SHA256SUMS".
std::string rawPath(std::string_view commit, std::string_view version, std::string_view file) {
  std::string path(kRawPrefix);
  path.append(commit).append("/service/").append(pathEscape("v" + std::string(version)));
  path.append("/").append(pathEscape(file));
  return path;
}

// ---- the redirect rule ----

namespace {

// Includes the first request: a redirect answering the fifth finds 5 >= 5 and is refused, so at
// most four are followed.
constexpr int kMaxRequestsPerChain = 5;

// Whether a response with `status` asks to be followed (with its Location).
bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The location may be relative: with a current path of /a/b, the reference "c" resolves to /a/c.
Result<std::string> resolveLocation(std::string_view current, std::string_view location) {
  auto base = boost::urls::parse_uri(current);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) return Error::failure("invalid redirect location");
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return Error::failure("invalid redirect location");
  return std::string(out.buffer());
}

// Each hop is compared with the first URL, so a chain cannot drift from host to host. Host and
// port are compared as written: an explicit :443 differs from an omitted port. A URL that does not
// parse gets the same error.
Status checkRedirect(int requestsSoFar, std::string_view firstUrl, std::string_view nextUrl) {
  auto first = boost::urls::parse_uri(firstUrl);
  auto next = boost::urls::parse_uri(nextUrl);
  if (requestsSoFar >= kMaxRequestsPerChain || !first || !next ||
      text::asciiLower(next->scheme()) != "https" ||
      next->encoded_host_and_port() != first->encoded_host_and_port()) {
    return Error::failure(std::string(kUntrustedRedirect));
  }
  return {};
}

// ---- one GET ----

TlsTrust TlsTrust::fromEnvironment() {
  // A variable set to an empty string counts as unset; the member stays empty and libcurl keeps
  // its default.
  TlsTrust trust;
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) trust.caFile = file;
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) trust.caDir = dir;
  return trust;
}

namespace {

constexpr std::string_view kFetchRelease = "fetch release: ";
constexpr std::string_view kReadRelease = "read release: ";
// Loopback traffic never goes through a proxy: it joins whatever no_proxy names.
constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";

Error fetchFailure(std::string_view reason) {
  return Error::failure(std::string(kFetchRelease).append(reason));
}

// libcurl wants one initialisation per process before any handle exists.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Setting the list on the handle overrides libcurl's own reading of these variables, so their
// content is carried over here. The lower-case variable wins.
std::string noProxyList() {
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  if (!env || !*env) return std::string(kLoopback);
  // The asterisk means every host only when it is the whole list, so nothing may be appended to
  // it.
  if (std::string_view(env) == "*") return "*";
  return std::string(env) + "," + std::string(kLoopback);
}

// What one request came to, as its callbacks saw it.
struct Exchange {
  // Why a callback ended the transfer; libcurl itself would report just a generic write error.
  enum class Stopped { No, Redirect, Status, DeclaredTooLarge, BodyTooLarge, Sink };

  // Inputs set before the transfer. The pointers are borrowed and must stay valid until it ends.
  CURL* curl = nullptr;
  const Stop* stop = nullptr;
  ByteSink* sink = nullptr;
  int64_t limit = 0;

  // Results written by the callbacks. headersDone turns true at the end of the first block that is
  // not interim, and decides between "fetch" and "read" in an error text.
  bool headersDone = false;
  long status = 0;
  std::string location;
  int64_t received = 0;
  Stopped stopped = Stopped::No;
  std::optional<Error> sinkError;
};

// Receives one header line per call, without a terminating null. Returning 0 aborts the transfer,
// so a redirect, a status other than 200 or an excessive declared length ends it before any of
// that body reaches the sink.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  // A status line opens a new header block, and a Location from an earlier block must not carry
  // over.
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
  // A redirect status without a Location falls through and is reported as a plain HTTP status.
  if (isRedirectStatus(status) && !x.location.empty()) {
    x.stopped = Exchange::Stopped::Redirect;
    return 0;
  }
  if (status != 200) {
    x.stopped = Exchange::Stopped::Status;
    return 0;
  }
  // An undeclared length is reported as -1 and passes here; onBody counts what really arrives.
  curl_off_t declared = -1;
  curl_easy_getinfo(x.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (declared > x.limit) {
    x.stopped = Exchange::Stopped::DeclaredTooLarge;
    return 0;
  }
  return len;
}

// With a limit of 10 and 8 bytes received, a chunk of 5 gives take = min(5, 3) = 3; received
// becomes 11 and the transfer stops.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const size_t len = size * count;
  // At most limit + 1 bytes reach the sink: one more than allowed proves the excess.
  size_t take =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), x.limit + 1 - x.received));
  if (take > 0) {
    if (auto st = x.sink->write(std::string_view(data, take)); !st) {
      // The callback can hand libcurl no more than a number, so the error waits here for
      // fetchRelease.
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

// libcurl also calls this while no data flows, so a Stop can end a stalled request; a nonzero
// result aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->stop->stopped() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One GET on libcurl: https only, the redirect rule, a byte limit, the caller's Stop, and the
// body streamed to a sink; the failures RepositoryClient::get states.
Status fetchRelease(const TlsTrust& trust, const Stop& stop, const std::string& url, int64_t limit,
                    ByteSink& sink) {
  initCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fetchFailure("cannot create HTTP client");
  CURL* c = handle.get();
  const std::string noProxy = noProxyList();
  char errorText[CURL_ERROR_SIZE];

  // Moves on with each redirect, while url stays the first address for checkRedirect.
  std::string current = url;
  for (int requests = 1;; ++requests) {
    // Fresh for each request, so no status or byte count carries over. The handle is reused, which
    // is why the data pointers are set again below.
    Exchange x;
    x.curl = c;
    x.stop = &stop;
    x.sink = &sink;
    x.limit = limit;
    // libcurl may fail without writing a message; emptying the buffer prevents showing one from an
    // earlier hop.
    errorText[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects follow our own rule below
    // Keeps libcurl from using signals for timeouts, which would affect the whole process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // With 2 the certificate must also name the requested host; VERIFYPEER by itself checks only
    // the chain.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Debian's libcurl reads no SSL_CERT_* variables itself.
    if (!trust.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, trust.caFile.c_str());
    if (!trust.caDir.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, trust.caDir.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    // onProgress is called only while this option is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    long timeoutMs = 0;  // none: the stop signal bounds the call
    if (auto deadline = stop.deadline()) {
      // Rounded up, so that when libcurl gives up the stop signal has stopped too.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Stop::Clock::now());
      // With 250.2 ms left, ceil gives 251 and the timeout becomes 252. The minimum of 1 covers a
      // deadline already past, since 0 would mean no timeout. Recomputed for each hop, so one
      // deadline bounds the whole chain.
      timeoutMs = std::max<long>(1, static_cast<long>(left.count()) + 1);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // Also catches a stop between two hops, before another request goes out.
    if (stop.stopped()) return fetchFailure(stop.reason());

    CURLcode rc = curl_easy_perform(c);

    // Examined before rc, because a callback that stops the transfer makes rc an error too and its
    // recorded cause is more exact.
    switch (x.stopped) {
      case Exchange::Stopped::Redirect: {
        auto next = resolveLocation(current, x.location);
        if (!next) return fetchFailure(next.error().text());
        if (auto st = checkRedirect(requests, url, *next); !st)
          return fetchFailure(st.error().text());
        current = std::move(*next);
        // Applies to the for loop, so it also adds one to requests.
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
      // A stop shows up in libcurl as an aborted callback or a timeout, so its own reason takes
      // precedence. Next comes the detailed message, then the general text for the code.
      std::string reason = stop.stopped() ? stop.reason()
                           : errorText[0] ? std::string(errorText)
                                          : std::string(curl_easy_strerror(rc));
      if (x.headersDone) return Error::failure(std::string(kReadRelease).append(reason));
      return fetchFailure(reason);
    }
    if (!x.headersDone) return fetchFailure("no answer");
    return {};
  }
}

}  // namespace

// ---- the client ----

namespace {

constexpr std::string_view kRepoApi = "/api/v1/repos/released/kestrum_release";

// The parts of the server's answers that are read; other members are ignored.
struct BranchCommit {
  std::string id;
  static constexpr auto jsonFields() { return std::tuple{json::field("id", &BranchCommit::id)}; }
};
struct Branch {
  BranchCommit commit;
  static constexpr auto jsonFields() { return std::tuple{json::field("commit", &Branch::commit)}; }
};
// An entry of the release list: a release directory is named v and its version.
struct ReleaseEntry {
  std::string name;
  std::string type;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &ReleaseEntry::name),
                      json::field("type", &ReleaseEntry::type)};
  }
};
// An entry of one release directory.
struct Entry {
  std::string name;
  std::string type;
  // Starts at 0, a size that the availability test in Latest refuses.
  int64_t size = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &Entry::name), json::field("type", &Entry::type),
                      json::field("size", &Entry::size)};
  }
};

// Collects a body in memory without a bound of its own; the limit given to get provides one.
class StringSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

Error decodeFailure(std::string_view reason) {
  return Error::failure("decode release metadata: " + std::string(reason));
}

// The highest version first; versions that differ only in build identifiers by greater text.
bool higher(const std::string& a, const std::string& b) {
  // A pair that cannot be compared counts as equal and is settled by text. "1.2.0+b" thus beats
  // "1.2.0+a" whatever the order of the list.
  auto c = CompareStable(a, b);
  int order = c ? *c : 0;
  return order != 0 ? order > 0 : a > b;
}

}  // namespace

RepositoryClient::RepositoryClient(std::string origin, TlsTrust trust)
    : origin_(std::move(origin)), trust_(std::move(trust)) {}

// The path is appended unchanged, so it must begin with a slash and already be escaped.
Status RepositoryClient::get(const Stop& stop, std::string_view path, int64_t limit,
                             ByteSink& sink) const {
  return fetchRelease(trust_, stop, origin_ + std::string(path), limit, sink);
}

// Checks in turn size, syntax, trailing text and the members' fit to T, and stops at the first
// failure. Inside this member json:: still names the namespace, because lookup before :: ignores
// functions.
template <class T>
Status RepositoryClient::json(const Stop& stop, std::string_view path, T& target) const {
  StringSink body;
  TRY(get(stop, path, kMaxMetadataBytes, body));
  auto parsed = json::parseJsonText(body.data);
  if (!parsed.fault.empty()) return decodeFailure(parsed.fault);
  if (parsed.trailing) return decodeFailure("invalid character after top-level value");
  json::ReadFault fault;
  if (!json::readIgnoringUnknown(parsed.value, target, &fault)) return decodeFailure(fault.text());
  return {};
}

Result<Release> RepositoryClient::Latest(const Stop& stop, std::string_view os,
                                         std::string_view arch) {
  Branch branch;
  TRY(json(stop, std::string(kRepoApi) + "/branches/main", branch));
  const std::string commit = branch.commit.id;
  // The commit enters the following URLs unescaped, so it has to pass this check first.
  if (!isCommitID(commit)) return Error::failure("invalid release commit");

  std::vector<ReleaseEntry> releases;
  TRY(json(stop, std::string(kRepoApi) + "/contents/service?ref=" + commit, releases));
  std::string version;
  for (const auto& e : releases) {
    // Entries that do not look like a release are skipped without failing the search; the length
    // test drops a bare "v".
    if (e.type != "dir" || e.name.size() < 2 || e.name[0] != 'v') continue;
    std::string candidate = e.name.substr(1);
    if (!isStableVersion(candidate)) continue;
    // An empty version means that none has been chosen yet.
    if (version.empty() || higher(candidate, version)) version = std::move(candidate);
  }
  if (version.empty()) return Error::failure("no stable service release published");

  TRY_ASSIGN(std::string package, packageName(version, os, arch));

  std::vector<Entry> files;
  TRY(json(
      stop,
      std::string(kRepoApi) + "/contents/service/" + pathEscape("v" + version) + "?ref=" + commit,
      files));
  // Only the highest version is considered: without a fitting package there, the result is an
  // error and not an older release.
  bool available = false;
  for (const auto& e : files) {
    available = available || (e.name == package && e.type == "file" && e.size >= 1 &&
                              e.size <= kMaxPackageBytes);
  }
  if (!available) {
    return Error::failure("release package unavailable for " + std::string(os) + "/" +
                          std::string(arch));
  }

  StringSink sums;
  TRY(get(stop, rawPath(commit, version, "SHA256SUMS"), kMaxChecksumListBytes, sums));
  TRY_ASSIGN(std::string sha256, packageChecksum(sums.data, package));
  return Release{version, commit, package, sha256};
}

// Checks the fields before they enter a URL; an archive name with a slash or backslash is refused.
// release.SHA256 is not read here, so comparing the digest is left to the caller.
Status RepositoryClient::Download(const Stop& stop, const Release& release, ByteSink& sink) {
  if (!isCommitID(release.Commit) || !isStableVersion(release.Version) ||
      release.Archive.find_first_of("/\\") != std::string::npos) {
    return Error::failure("invalid pinned release");
  }
  return get(stop, rawPath(release.Commit, release.Version, release.Archive), kMaxPackageBytes,
             sink);
}

}  // namespace vantrel::update
