// The release repository client against a fake release server on loopback HTTPS (a test CA
// made with openssl): the requests and their order, the choice of release, every refusal and
// limit, redirects, cancellation and streaming.
#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/release_server.h"
#include "update/package_checksum.h"
#include "update/release_client.h"

using namespace vantrel;
using namespace vantrel::update;
using testing_support::FakeAnswer;
using testing_support::FakeReleaseServer;
using testing_support::generatedByte;
using testing_support::TestCa;

namespace {

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kApi = "/api/v1/repos/released/kestrum_release";
const std::string kBranch = kApi + "/branches/main";
const std::string kServiceList = kApi + "/contents/service?ref=" + kCommit;

std::string releaseList(const std::string& version) {
  return kApi + "/contents/service/v" + version + "?ref=" + kCommit;
}
std::string raw(const std::string& version, const std::string& file) {
  return "/released/kestrum_release/raw/commit/" + kCommit + "/service/v" + version + "/" + file;
}
std::string package(const std::string& version) {
  return "kestrum-" + version + "-linux-amd64.run";
}
std::string digestOf(char c) {
  return std::string(64, c);
}

FakeAnswer ok(std::string body) {
  FakeAnswer a;
  a.body = std::move(body);
  return a;
}
FakeAnswer redirect(int status, std::string location) {
  FakeAnswer a;
  a.status = status;
  a.headers = {{"Location", std::move(location)}};
  return a;
}

std::string branchJson(const std::string& commit) {
  return R"({"name":"main","commit":{"id":")" + commit +
         R"(","message":"publish","author":{"name":"ci"}},"protected":true})";
}
// Directory entries as the server lists them, with the members this client does not read.
std::string entry(const std::string& name, const std::string& type, const std::string& size) {
  return R"({"name":")" + name + R"(","path":"service/)" + name + R"(","sha":"00","type":")" +
         type + R"(","size":)" + size + R"(,"_links":{"self":"x"}})";
}
std::string listing(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]";
}

class CountingSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != generatedByte(total + static_cast<int64_t>(i))) patternBroken = true;
    }
    total += static_cast<int64_t>(bytes.size());
    largestWrite = std::max<int64_t>(largestWrite, static_cast<int64_t>(bytes.size()));
    if (onWrite) onWrite(total);
    return {};
  }
  std::atomic<int64_t> total{0};
  int64_t largestWrite = 0;
  bool patternBroken = false;
  std::function<void(int64_t)> onWrite;
};

class StringSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

class ReleaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ca_->ok()) << "openssl failed: " << ca_->complaint();
    server_ = std::make_unique<FakeReleaseServer>(*ca_);
  }

  RepositoryClient client() const {
    return RepositoryClient(server_->origin(), {ca_->caFile(), ""});
  }

  // A repository whose newest release is `version`, with its package and checksum list.
  void publish(const std::string& version = "0.7.4") {
    server_->answer(kBranch, ok(branchJson(kCommit)));
    server_->answer(kServiceList,
                    ok(listing({entry("v0.7.3", "dir", "0"), entry("v" + version, "dir", "0")})));
    server_->answer(
        releaseList(version),
        ok(listing({entry(package(version), "file", "1048576"),
                    entry(package(version).replace(package(version).size() - 9, 5, "arm64"), "file",
                          "1048576"),
                    entry("SHA256SUMS", "file", "200")})));
    server_->answer(raw(version, "SHA256SUMS"),
                    ok(digestOf('1') + "  kestrum-" + version + "-linux-arm64.run\n" +
                       digestOf('a') + "  " + package(version) + "\n"));
  }

  Result<Release> latest() { return client().Latest(Stop(), "linux", "amd64"); }

  static inline TestCa* ca_ = nullptr;
  std::unique_ptr<FakeReleaseServer> server_;
};

}  // namespace

TEST_F(ReleaseTest, LatestReadsOneCommitInOrder) {
  publish("0.10.0");
  server_->answer(kServiceList,
                  ok(listing({entry("v0.7.4", "dir", "0"), entry("v0.10.0", "dir", "0"),
                              entry("v0.9.9+2", "dir", "0"), entry("0.11.0", "dir", "0"),
                              entry("v1.0.0-rc1", "dir", "0"), entry("v2.0.0", "file", "5"),
                              entry("v", "dir", "0"), entry("v01.0.0", "dir", "0"),
                              entry("notes", "file", R"("not a number")")})));
  auto r = latest();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->Version, "0.10.0");
  EXPECT_EQ(r->Commit, kCommit);
  EXPECT_EQ(r->Archive, "kestrum-0.10.0-linux-amd64.run");
  EXPECT_EQ(r->SHA256, digestOf('a'));
  EXPECT_EQ(server_->requests(),
            (std::vector<std::string>{kBranch, kServiceList, releaseList("0.10.0"),
                                      raw("0.10.0", "SHA256SUMS")}));
}

TEST_F(ReleaseTest, EqualVersionsPreferTheGreaterText) {
  publish("1.2.3+b");
  server_->answer(kServiceList,
                  ok(listing({entry("v1.2.3+a", "dir", "0"), entry("v1.2.3+b", "dir", "0")})));
  auto r = latest();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->Version, "1.2.3+b");
  EXPECT_EQ(r->Archive, "kestrum-1.2.3+b-linux-amd64.run");
}

TEST_F(ReleaseTest, Refusals) {
  const std::string v = "0.7.4";
  struct Case {
    const char* name;
    std::string target;
    FakeAnswer answer;
    std::string failure;  // exact, or a prefix when it ends with ": "
  } const cases[] = {
      {"short commit", kBranch, ok(branchJson(kCommit.substr(1))), "invalid release commit"},
      {"upper-case commit", kBranch, ok(branchJson("ABCDEF" + kCommit.substr(6))),
       "invalid release commit"},
      {"no commit", kBranch, ok(R"({"name":"main"})"), "invalid release commit"},
      {"branch missing", kBranch, FakeAnswer{.status = 404}, "release server returned HTTP 404"},
      {"server error", kServiceList, FakeAnswer{.status = 500, .body = "oops"},
       "release server returned HTTP 500"},
      {"not json", kBranch, ok("<html>"), "decode release metadata: "},
      {"trailing data", kBranch, ok(branchJson(kCommit) + "{}"),
       "decode release metadata: invalid character after top-level value"},
      {"listing not an array", kServiceList, ok("{}"),
       "decode release metadata: expected an array"},
      {"fractional size", releaseList(v), ok(listing({entry(package(v), "file", "1.5")})),
       "decode release metadata: [0].size: expected an integer"},
      {"overflowing size", releaseList(v), ok(listing({entry(package(v), "file", "1e400")})),
       "decode release metadata: "},
      {"deep nesting", kBranch, ok(std::string(100, '[') + std::string(100, ']')),
       "decode release metadata: "},
      {"nothing stable", kServiceList,
       ok(listing({entry("v1.0.0-rc1", "dir", "0"), entry("0.8.0", "dir", "0"),
                   entry("v0.9.0", "file", "1")})),
       "no stable service release published"},
      {"empty package", releaseList(v), ok(listing({entry(package(v), "file", "0")})),
       "release package unavailable for linux/amd64"},
      {"oversized package", releaseList(v), ok(listing({entry(package(v), "file", "268435457")})),
       "release package unavailable for linux/amd64"},
      {"package is a directory", releaseList(v), ok(listing({entry(package(v), "dir", "10")})),
       "release package unavailable for linux/amd64"},
      {"other platform only", releaseList(v),
       ok(listing({entry("kestrum-0.7.4-linux-arm64.run", "file", "10")})),
       "release package unavailable for linux/amd64"},
      {"sums missing", raw(v, "SHA256SUMS"), FakeAnswer{.status = 404},
       "release server returned HTTP 404"},
      {"sums without the package", raw(v, "SHA256SUMS"), ok(digestOf('1') + "  other.run\n"),
       "package checksum missing"},
      {"sums listing it twice", raw(v, "SHA256SUMS"),
       ok(digestOf('a') + "  " + package(v) + "\n" + digestOf('a') + " *" + package(v) + "\n"),
       "invalid or duplicate package checksum"},
      {"malformed checksum", raw(v, "SHA256SUMS"), ok(digestOf('A') + "  " + package(v) + "\n"),
       "invalid or duplicate package checksum"},
      {"sums too large", raw(v, "SHA256SUMS"),
       ok(digestOf('a') + "  " + package(v) + "\n" + std::string(65536, '#')),
       "release response exceeds size limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(v);
    server_->answer(c.target, c.answer);
    auto r = latest();
    ASSERT_FALSE(r);
    if (c.failure.size() >= 2 && c.failure.substr(c.failure.size() - 2) == ": ") {
      EXPECT_EQ(r.error().text().substr(0, c.failure.size()), c.failure) << r.error().text();
    } else {
      EXPECT_EQ(r.error().text(), c.failure);
    }
  }
  // The largest allowed package size is accepted.
  publish(v);
  server_->answer(releaseList(v), ok(listing({entry(package(v), "file", "268435456")})));
  EXPECT_TRUE(latest());
}

TEST(UpdateChecksums, SumsLines) {
  const std::string pkg = "kestrum-0.7.4-linux-amd64.run";
  const std::string a = std::string(64, 'a');
  struct Case {
    std::string sums;
    std::string result;  // the checksum, or the failure
  } const cases[] = {
      {a + "  " + pkg + "\n", a},
      {a + " *" + pkg + "\r\n", a},
      {"\n\n" + a + "\t" + pkg, a},
      {std::string(64, 'b') + "  " + pkg + " extra\n" + a + "  " + pkg + "\n", a},
      {a + "  " + pkg + "\n" + a + "  " + pkg + "\n", "invalid or duplicate package checksum"},
      {a + "  **" + pkg + "\n", "package checksum missing"},
      {a + "  ./" + pkg + "\n", "package checksum missing"},
      {std::string(63, 'a') + "  " + pkg + "\n", "invalid or duplicate package checksum"},
      {"", "package checksum missing"},
  };
  for (const auto& c : cases) {
    auto r = packageChecksum(c.sums, pkg);
    EXPECT_EQ(r ? *r : r.error().text(), c.result) << c.sums;
  }
}

TEST_F(ReleaseTest, SizeLimits) {
  auto fetch = [&](FakeAnswer a, int64_t limit, CountingSink& sink) {
    server_->answer("/file", std::move(a));
    return client().get(Stop(), "/file", limit, sink);
  };
  {  // exactly the limit
    CountingSink sink;
    EXPECT_TRUE(fetch(FakeAnswer{.generated = kMaxMetadataBytes}, kMaxMetadataBytes, sink));
    EXPECT_EQ(sink.total, kMaxMetadataBytes);
  }
  {  // one byte more, declared: refused before reading
    CountingSink sink;
    auto st = fetch(FakeAnswer{.declaredLength = kMaxMetadataBytes + 1}, kMaxMetadataBytes, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "release response exceeds size limit");
    EXPECT_EQ(sink.total, 0);
  }
  {  // one byte more, undeclared: the sink sees limit + 1 bytes
    CountingSink sink;
    auto st = fetch(FakeAnswer{.generated = kMaxMetadataBytes + 1, .chunked = true},
                    kMaxMetadataBytes, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "release response exceeds size limit");
    EXPECT_EQ(sink.total, kMaxMetadataBytes + 1);
    EXPECT_FALSE(sink.patternBroken);
  }
  {  // a package declared one byte over 256 MiB
    Release r{"0.7.4", kCommit, package("0.7.4"), digestOf('a')};
    server_->answer(raw("0.7.4", package("0.7.4")),
                    FakeAnswer{.declaredLength = kMaxPackageBytes + 1});
    CountingSink sink;
    auto st = client().Download(Stop(), r, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "release response exceeds size limit");
    EXPECT_EQ(sink.total, 0);
  }
}

TEST_F(ReleaseTest, DownloadStreamsThePinnedPackage) {
  const int64_t size = 8 << 20;
  const int64_t firstPart = 1 << 20;
  Release r{"0.7.4", kCommit, package("0.7.4"), digestOf('a')};
  CountingSink sink;
  // The server holds back the rest until the sink has the first MiB: a client that kept the
  // body in memory before handing it on would never get there.
  server_->answer(raw("0.7.4", package("0.7.4")),
                  FakeAnswer{.generated = size, .pauseAt = firstPart, .resume = [&] {
                               return sink.total >= firstPart;
                             }});
  auto st = client().Download(Stop(), r, sink);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(sink.total, size);
  EXPECT_FALSE(sink.patternBroken);
  EXPECT_LE(sink.largestWrite, firstPart);
  EXPECT_EQ(server_->requests(), std::vector<std::string>{raw("0.7.4", package("0.7.4"))});
}

TEST_F(ReleaseTest, DownloadRefusesAMalformedPin) {
  const Release good{"0.7.4", kCommit, package("0.7.4"), digestOf('a')};
  std::vector<Release> bad(5, good);
  bad[0].Commit = kCommit.substr(1);
  bad[1].Version = "v0.7.4";
  bad[2].Archive = "../kestrum.run";
  bad[3].Archive = "a\\b.run";
  bad[4].Version = "0.7.4-rc1";
  for (const auto& r : bad) {
    StringSink sink;
    auto st = client().Download(Stop(), r, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "invalid pinned release");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ReleaseTest, TransportFailures) {
  Release r{"0.7.4", kCommit, package("0.7.4"), digestOf('a')};
  {  // the server stops mid-download
    server_->answer(raw("0.7.4", package("0.7.4")),
                    FakeAnswer{.generated = 1 << 20, .closeAfter = 100000});
    CountingSink sink;
    auto st = client().Download(Stop(), r, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text().rfind("read release: ", 0), 0u) << st.error().text();
    EXPECT_LE(sink.total, 100000);
  }
  {  // a package shorter than declared
    server_->answer(raw("0.7.4", package("0.7.4")),
                    FakeAnswer{.generated = 5000, .declaredLength = 6000});
    CountingSink sink;
    auto st = client().Download(Stop(), r, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text().rfind("read release: ", 0), 0u) << st.error().text();
  }
  {  // a certificate the client does not trust
    RepositoryClient untrusting(server_->origin(), TlsTrust{});  // the system store only
    const size_t before = server_->requests().size();
    StringSink sink;
    auto st = untrusting.get(Stop(), "/x", 10, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text().rfind("fetch release: ", 0), 0u) << st.error().text();
    EXPECT_NE(st.error().text().find("certificate"), std::string::npos) << st.error().text();
    EXPECT_EQ(server_->requests().size(), before);  // nothing was asked of it
  }
  {  // nobody listening
    uint16_t port = testing_support::freePort();
    RepositoryClient nowhere("https://127.0.0.1:" + std::to_string(port), {ca_->caFile(), ""});
    StringSink sink;
    auto st = nowhere.get(Stop(), "/x", 10, sink);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text().rfind("fetch release: ", 0), 0u) << st.error().text();
  }
}

TEST_F(ReleaseTest, Redirects) {
  const std::string port = std::to_string(server_->port());
  server_->answer("/final", ok("done"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> chain;  // target and its Location
    std::string failure;                                     // empty: reaches "/final"
  } const cases[] = {
      {"relative, same host", {{"/start", "/final"}}, ""},
      {"absolute, same host", {{"/start", "https://127.0.0.1:" + port + "/final"}}, ""},
      {"four in a row", {{"/start", "/h1"}, {"/h1", "/h2"}, {"/h2", "/h3"}, {"/h3", "/final"}}, ""},
      {"five in a row",
       {{"/start", "/h1"}, {"/h1", "/h2"}, {"/h2", "/h3"}, {"/h3", "/h4"}, {"/h4", "/final"}},
       "fetch release: untrusted release redirect"},
      {"plain http",
       {{"/start", "http://127.0.0.1:" + port + "/final"}},
       "fetch release: untrusted release redirect"},
      {"another host",
       {{"/start", "https://localhost:" + port + "/final"}},
       "fetch release: untrusted release redirect"},
      {"another port",
       {{"/start", "https://127.0.0.1:1/final"}},
       "fetch release: untrusted release redirect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [target, location] : c.chain) server_->answer(target, redirect(302, location));
    StringSink sink;
    const size_t before = server_->requests().size();
    auto st = client().get(Stop(), "/start", 100, sink);
    const size_t made = server_->requests().size() - before;
    if (c.failure.empty()) {
      ASSERT_TRUE(st) << st.error().text();
      EXPECT_EQ(sink.data, "done");
      EXPECT_EQ(made, c.chain.size() + 1);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().text(), c.failure);
      EXPECT_EQ(sink.data, "");
      EXPECT_EQ(made, std::min<size_t>(c.chain.size(), 5));
    }
  }
  // A redirect status without a place to go is an answer like any other.
  server_->answer("/nowhere", FakeAnswer{.status = 302});
  StringSink sink;
  EXPECT_EQ(client().get(Stop(), "/nowhere", 100, sink).error().text(),
            "release server returned HTTP 302");
}

TEST(UpdateRedirectRule, Table) {
  const std::string first = "https://rel.example:8443/api";
  struct Case {
    int requests;
    const char* next;
    bool allowed;
  } const cases[] = {
      {1, "https://rel.example:8443/raw", true},  {4, "https://rel.example:8443/raw", true},
      {5, "https://rel.example:8443/raw", false}, {1, "HTTPS://rel.example:8443/raw", true},
      {1, "http://rel.example:8443/raw", false},  {1, "https://rel.example/raw", false},
      {1, "https://other.example:8443/x", false}, {1, "https://rel.example:8443@evil/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(checkRedirect(c.requests, first, c.next)), c.allowed) << c.next;
  }
  EXPECT_EQ(*resolveLocation("https://h:1/a/b?x", "../c"), "https://h:1/c");
  EXPECT_EQ(*resolveLocation("https://h:1/a", "//other/x"), "https://other/x");
}

TEST_F(ReleaseTest, CancellationByTheCallersStopSignal) {
  Release r{"0.7.4", kCommit, package("0.7.4"), digestOf('a')};
  const std::string target = raw("0.7.4", package("0.7.4"));
  // Shared with the server's connection thread, which may outlive this function's frame.
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  {  // raised before the call
    Stop stop;
    stop.raise();
    StringSink sink;
    EXPECT_EQ(client().Download(stop, r, sink).error().text(), "fetch release: context canceled");
  }
  {  // raised by the caller while the body arrives
    Stop stop;
    server_->answer(target, FakeAnswer{.generated = 1 << 20, .pauseAt = 65536, .resume = [letGo] {
                                         return letGo->load();
                                       }});
    CountingSink sink;
    sink.onWrite = [&](int64_t) { stop.raise(); };
    EXPECT_EQ(client().Download(stop, r, sink).error().text(), "read release: context canceled");
  }
  {  // the deadline of a derived signal
    Stop parent;
    CountingSink sink;
    auto st = client().Download(parent.withTimeout(std::chrono::milliseconds(300)), r, sink);
    ASSERT_FALSE(st) << sink.total;
    EXPECT_EQ(st.error().text(), "read release: context deadline exceeded");
  }
  *letGo = true;
}

TEST_F(ReleaseTest, TrustAndProxiesFromTheEnvironment) {
  publish();
  auto setenvFor = [](const char* name, const char* value) {
    const char* old = std::getenv(name);
    std::string saved = old ? old : "";
    bool had = old != nullptr;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
    return [name, saved, had] {
      if (had) {
        ::setenv(name, saved.c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    };
  };
  auto restoreFile = setenvFor("SSL_CERT_FILE", ca_->caFile().c_str());
  auto restoreDir = setenvFor("SSL_CERT_DIR", nullptr);
  // A proxy that does not exist: loopback traffic never goes through it.
  auto restoreProxy = setenvFor("https_proxy", "http://127.0.0.1:1");
  auto restoreNoProxy = setenvFor("no_proxy", "example.org");
  TlsTrust trust = TlsTrust::fromEnvironment();
  EXPECT_EQ(trust.caFile, ca_->caFile());
  EXPECT_EQ(trust.caDir, "");
  auto r = RepositoryClient(server_->origin(), trust).Latest(Stop(), "linux", "amd64");
  EXPECT_TRUE(r) << r.error().text();
  restoreNoProxy();
  restoreProxy();
  restoreDir();
  restoreFile();
}

TEST(UpdateReleaseOrigin, OnlyHttpsOrigins) {
  struct Case {
    const char* origin;
    bool ok;
  } const cases[] = {
      {"https://releases.example", true},
      {"https://127.0.0.1:8443", true},
      {"https://[::1]:8443", true},
      {"http://releases.example", false},
      {"https://releases.example/", false},
      {"https://releases.example/x", false},
      {"https://user@releases.example", false},
      {"https://releases.example?x", false},
      {"https://releases.example#x", false},
      {"https://", false},
      {"releases.example", false},
      {"", false},
      {"https://releases.example:", false},
      {" https://releases.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHttpsOrigin(c.origin), c.ok) << c.origin;

  const char* old = std::getenv("VARNHOLT_RELEASE_ORIGIN");
  std::string saved = old ? old : "";
  ::setenv("VARNHOLT_RELEASE_ORIGIN", "http://127.0.0.1:1", 1);
  auto refused = releaseOrigin();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid VARNHOLT_RELEASE_ORIGIN \"http://127.0.0.1:1\": an https origin without a "
            "trailing slash is required");
  ::setenv("VARNHOLT_RELEASE_ORIGIN", "https://127.0.0.1:1", 1);
  EXPECT_EQ(*releaseOrigin(), "https://127.0.0.1:1");
  ::unsetenv("VARNHOLT_RELEASE_ORIGIN");
  auto builtIn = releaseOrigin();
  ASSERT_TRUE(builtIn);
  EXPECT_TRUE(isHttpsOrigin(*builtIn));
  if (old) ::setenv("VARNHOLT_RELEASE_ORIGIN", saved.c_str(), 1);
}
