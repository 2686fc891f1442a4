// The browser application as the service serves it: security headers on every answer, cache
// rules, the start page for client-side routes, missing assets, other methods, and the
// compressed copies (negotiation, Vary, entity tags, conditional and range requests on the
// bytes sent). Asset names change with every build, so they are read from the start page.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/shared_service.h"

using namespace testing_support;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The helper below compares this with the whole header value, so a directive added, moved or
// respaced in the service fails almost every test here. Inline styles are allowed but inline
// scripts are not, which is why the start page test also looks at its script tags.
const std::string kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; "
    "frame-ancestors 'none'";
// 31536000 seconds is 365 × 24 × 3600, one year. Such a lifetime suits names that change with
// their content; the start page, which carries those names, is expected to be "no-cache" instead.
const std::string kImmutable = "public, max-age=31536000, immutable";
// Whether the build made brotli copies (the tool is optional).
const bool kBrotliBuilt = std::string(VANTREL_BROTLI_BIN).size() > 0;

// The value of attribute `name` in the tag `tag`, or "".
std::string attribute(const std::string& tag, const std::string& name) {
  // The leading \s keeps "src" from matching inside "data-src". A value must stand in double
  // quotes, and `name` goes into the pattern unescaped, so it must hold no regex characters. For
  // `<link rel="stylesheet" href="/a.css">` and "href" the result is "/a.css".
  std::smatch m;
  if (std::regex_search(tag, m, std::regex("\\s" + name + "\\s*=\\s*\"([^\"]*)\""))) return m[1];
  return "";
}

// Every tag named `element` in `html`, as written.
std::vector<std::string> tags(const std::string& html, const std::string& element) {
  std::vector<std::string> out;
  // The \b stops "link" from matching a longer word such as "<linked". The match ends at the first
  // ">", so a tag with that character inside an attribute value would come back cut short.
  const std::regex re("<" + element + "\\b[^>]*>", std::regex::icase);
  // The iterators point into `html` and `re`, so both must outlive the loop. str() copies each
  // match, which lets the returned tags outlive the page they came from.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back(it->str());
  }
  return out;
}

// Decompresses `bytes` with the command-line tool the build compressed them with.
std::string decompress(const std::string& tool, const std::string& bytes) {
  TempDir dir;
  const std::string path = dir.path() + "/body.gz";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it. Binary mode keeps the compressed bytes unchanged on every
  // platform.
  std::ofstream(path, std::ios::binary) << bytes;
  auto r = runProgram({tool, "-d", "-c", path});
  // ASSERT_* needs a function returning void, so a failed run is recorded here and the output so
  // far is still returned. The caller's comparison then decides about the content.
  EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
  return r.out;
}

// A failure is reported at a line of this helper, so `what` has to tell which request it belongs
// to.
void expectSecurityHeaders(const HttpResponse& r, const std::string& what) {
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(r.header("Content-Security-Policy"), kPolicy) << what;
}

class WebAssetsTest : public SharedServiceTest {
 protected:
  // This hides the base's static function, so it calls it first: port() needs the running service.
  // If there is none, both asset paths stay empty and the assertions in SetUp fail each test, with
  // no request made from here.
  static void SetUpTestSuite() {
    SharedServiceTest::SetUpTestSuite();
    if (!service_) return;
    startPage_ = httpRequest(port(), "GET", "/").body;
    // The first script tag with a src wins. A tag without one gives "", so the search goes on to
    // the next.
    for (const std::string& tag : tags(startPage_, "script")) {
      if (script_.empty()) script_ = attribute(tag, "src");
    }
    // A page can link other things, such as icons, so the rel value is checked before the href is
    // taken. Again the first match is kept.
    for (const std::string& tag : tags(startPage_, "link")) {
      if (attribute(tag, "rel") == "stylesheet" && style_.empty()) style_ = attribute(tag, "href");
    }
  }
  // rfind with position 0 looks for the prefix at the very start, so it returns 0 for
  // "/assets/x.js" and npos for "" or "/x/assets/". A fatal failure here keeps the test body from
  // running with a path that would ask for something else.
  void SetUp() override {
    SharedServiceTest::SetUp();
    ASSERT_EQ(script_.rfind("/assets/", 0), 0u) << "no module script from /assets/ on the page";
    ASSERT_EQ(style_.rfind("/assets/", 0), 0u) << "no style sheet from /assets/ on the page";
  }
  static HttpResponse get(const std::string& target, const Fields& fields = {},
                          const std::string& method = "GET") {
    return httpRequest(port(), method, target, "", fields);
  }
  // `fields` is a copy, so the caller's list stays as it was. The encoding is appended last;
  // callers must not pass an Accept-Encoding of their own, or the request would carry two.
  static HttpResponse gzipped(const std::string& target, Fields fields = {}) {
    fields.emplace_back("Accept-Encoding", "gzip");
    return get(target, fields);
  }

  // Filled once per suite by SetUpTestSuite and then read by the tests, none of which changes
  // them.
  static inline std::string startPage_;
  static inline std::string script_;  // "/assets/index-….js"
  static inline std::string style_;   // "/assets/index-….css"
};

}  // namespace

TEST_F(WebAssetsTest, StartPageAtTheRoot) {
  // No Accept-Encoding goes out, so the plain file is expected: no Content-Encoding, and a
  // Content-Length equal to the bytes received.
  auto r = get("/");
  ASSERT_EQ(r.status, 200);
  expectSecurityHeaders(r, "/");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_FALSE(r.hasHeader("Content-Encoding"));
  EXPECT_FALSE(r.header("ETag").empty());

  // The page as the policy needs it: no inline script; both files from the service, crossorigin.
  EXPECT_NE(r.body.find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(r.body.find("<title>Vantrel</title>"), std::string::npos);
  EXPECT_NE(r.body.find("id=\"app\""), std::string::npos);
  // With no script tags this loop would check nothing. SetUp has already ruled that out, since it
  // demands a script path read from the same page.
  for (const std::string& tag : tags(r.body, "script")) {
    EXPECT_FALSE(attribute(tag, "src").empty()) << "inline script: " << tag;
    EXPECT_EQ(attribute(tag, "type"), "module") << tag;
    // attribute() finds only name="value" pairs, while crossorigin may stand alone, so the tag
    // text is searched. The leading space makes it the start of an attribute name and not the end
    // of another.
    EXPECT_NE(tag.find(" crossorigin"), std::string::npos) << tag;
  }
  EXPECT_EQ(r.body.find("<script>"), std::string::npos);
}

TEST_F(WebAssetsTest, HashedAssetsAreCachedForAYear) {
  struct Case {
    std::string target;
    std::string type;
  };
  for (const Case& c :
       {Case{script_, "text/javascript; charset=utf-8"}, Case{style_, "text/css; charset=utf-8"}}) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    expectSecurityHeaders(r, c.target);
    EXPECT_EQ(r.header("Cache-Control"), kImmutable) << c.target;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes") << c.target;
    EXPECT_FALSE(r.body.empty()) << c.target;
  }
  // The name is the decoded path: an escaped letter names the same file.
  const std::string escaped = std::regex_replace(script_, std::regex("/assets/i"), "/assets/%69");
  // %69 is the letter "i", so "/assets/index-1.js" is asked for as "/assets/%69ndex-1.js". The
  // replacement counts on the script's file name starting with that letter; otherwise the path
  // would stay as it was.
  auto r = get(escaped);
  EXPECT_EQ(r.status, 200) << escaped;
  EXPECT_EQ(r.body, get(script_).body);
}

TEST_F(WebAssetsTest, MissingAssetsAre404NeverTheStartPage) {
  // Besides a plain missing name, these cover the directory itself, a deeper path, an index.html
  // that gets no redirect here, a malformed escape, and the source map next to a script that does
  // exist.
  const std::vector<std::string> targets = {
      "/assets/index-missing.js", "/assets/",    "/assets/deeper/x.css",
      "/assets/index.html",       "/assets/%zz", script_ + ".map"};
  for (const std::string& target : targets) {
    for (const std::string method : {"GET", "HEAD"}) {
      // Both encodings are offered, so an error body sent through the compressed path would show
      // up as a Content-Encoding.
      auto r = get(target, {{"Accept-Encoding", "gzip, br"}}, method);
      EXPECT_EQ(r.status, 404) << method << " " << target;
      expectSecurityHeaders(r, target);
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << target;
      EXPECT_FALSE(r.hasHeader("Content-Encoding")) << target;
      // A HEAD answer carries no body to compare.
      if (method == "GET") {
        EXPECT_EQ(r.body, "404 page not found\n") << target;
      }
    }
  }
}

TEST_F(WebAssetsTest, ClientRoutesGetTheStartPage) {
  // "/assetsx/a.js" shares the letters of the asset prefix but not the directory, so it counts as
  // a route. The malformed escape in "/a%zzb" also gets the page, whereas "/assets/%zz" is a 404.
  // "/favicon.ico" shows that a file extension alone does not make a path an asset.
  for (const std::string target :
       {"/requirements", "/requirements/12/edit", "/settings?tab=tags", "/documents/",
        "/assetsx/a.js", "/%E9%9C%80%E6%B1%82", "/a%zzb", "/favicon.ico"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    expectSecurityHeaders(r, target);
    EXPECT_EQ(r.header("Cache-Control"), "no-cache") << target;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, startPage_) << target;
  }
}

TEST_F(WebAssetsTest, OtherMethodsAre405) {
  // The method is judged before the path: POST to a missing asset gives 405, where GET gives 404,
  // and a client route gives 405 instead of the start page.
  for (const std::string method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    for (const std::string& target : {std::string("/"), script_, std::string("/requirements"),
                                      std::string("/assets/missing.js")}) {
      auto r = get(target, {}, method);
      EXPECT_EQ(r.status, 405) << method << " " << target;
      expectSecurityHeaders(r, method + " " + target);
      // HTTP requires a 405 answer to list the methods the resource does accept.
      EXPECT_EQ(r.header("Allow"), "GET, HEAD");
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(r.body, "Method not allowed\n") << method << " " << target;
    }
  }
}

TEST_F(WebAssetsTest, HeadAnswersHeadersOnly) {
  for (const std::string& target : {std::string("/"), script_, std::string("/requirements/7")}) {
    // The GET answer is the reference: HEAD must announce the same length, type, cache rule and
    // tag while sending no bytes. A Content-Length of 0 would describe the wrong file.
    auto full = get(target);
    auto head = get(target, {}, "HEAD");
    EXPECT_EQ(head.status, 200) << target;
    expectSecurityHeaders(head, target);
    EXPECT_TRUE(head.body.empty()) << target;
    for (const std::string field : {"Content-Length", "Content-Type", "Cache-Control", "ETag"}) {
      EXPECT_EQ(head.header(field), full.header(field)) << target << " " << field;
    }
  }
}

TEST_F(WebAssetsTest, RedirectsToTheDirectoryForm) {
  struct Case {
    std::string target;
    std::string location;
    std::string cacheControl;
  };
  // The locations are relative to the requested path: "./" from "/index.html" leads to "/", and
  // "assets/" from "/assets" leads to "/assets/", which then answers 404. A query string is
  // carried along.
  const Case cases[] = {
      {"/index.html", "./", "no-cache"},
      {"/index.html?from=mail", "./?from=mail", "no-cache"},
      {"/assets", "assets/", "no-cache"},
  };
  for (const Case& c : cases) {
    for (const std::string method : {"GET", "HEAD"}) {
      auto r = get(c.target, {}, method);
      EXPECT_EQ(r.status, 301) << method << " " << c.target;
      EXPECT_EQ(r.header("Location"), c.location) << c.target;
      EXPECT_EQ(r.header("Cache-Control"), c.cacheControl) << c.target;
      expectSecurityHeaders(r, c.target);
    }
  }
}

TEST_F(WebAssetsTest, ApiPathsAreNotTheWebHandlers) {
  auto health = get("/api/v1/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"status\":\"ok\"}\n");
  // The web handlers put the policy on their answers, so its absence shows that another handler
  // replied.
  EXPECT_FALSE(health.hasHeader("Content-Security-Policy"));
  // "/api/v1/index.html" would be redirected if the index.html rule applied to any directory;
  // below /api/ it is just an unknown path with a JSON error.
  for (const std::string target : {"/api/v1/no-such-thing", "/api/", "/api/v1/index.html"}) {
    auto r = get(target, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << target;
    EXPECT_FALSE(r.hasHeader("Content-Security-Policy")) << target;
    EXPECT_FALSE(r.hasHeader("Content-Encoding")) << target;
  }
  // An unknown API path stays 404 for POST too. The web handlers would have turned it into their
  // 405, hence the check on the body.
  auto post = get("/api/v1/no-such-thing", {}, "POST");
  EXPECT_EQ(post.status, 404);
  EXPECT_NE(post.body, "Method not allowed\n");
  auto bare = get("/api");
  EXPECT_EQ(bare.status, 301);
  // The target is an absolute path here, unlike the relative "./" and "assets/" of the web
  // redirects.
  EXPECT_EQ(bare.header("Location"), "/api/");
}

TEST_F(WebAssetsTest, CompressedCopiesDecompressToTheFiles) {
  struct Case {
    std::string encoding;
    std::string tool;
  };
  std::vector<Case> cases = {{"gzip", VANTREL_GZIP_BIN}};
  if (kBrotliBuilt) cases.push_back({"br", VANTREL_BROTLI_BIN});
  for (const Case& c : cases) {
    for (const std::string& target : {std::string("/"), script_, style_}) {
      auto plain = get(target);
      auto packed = get(target, {{"Accept-Encoding", c.encoding}});
      // Fatal, because the body of an error answer would only make the decompression below fail in
      // a confusing way.
      ASSERT_EQ(packed.status, 200) << c.encoding << " " << target;
      EXPECT_EQ(packed.header("Content-Encoding"), c.encoding) << target;
      EXPECT_EQ(packed.header("Vary"), "Accept-Encoding") << target;
      // The uncompressed answer needs Vary as well: a shared cache that stored it without the
      // field could hand it to clients that negotiate differently.
      EXPECT_EQ(plain.header("Vary"), "Accept-Encoding") << target;
      EXPECT_EQ(packed.header("Content-Type"), plain.header("Content-Type")) << target;
      EXPECT_EQ(packed.header("Cache-Control"), plain.header("Cache-Control")) << target;
      EXPECT_EQ(packed.header("Content-Length"), std::to_string(packed.body.size())) << target;
      EXPECT_LT(packed.body.size(), plain.body.size()) << target;
      // An entity tag names exact bytes. If both copies shared one, a conditional or range request
      // could mix the two.
      EXPECT_NE(packed.header("ETag"), plain.header("ETag")) << target;
      expectSecurityHeaders(packed, target);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files into the log.
      EXPECT_TRUE(decompress(c.tool, packed.body) == plain.body) << c.encoding << " " << target;
    }
    // A client-side route sends the same compressed start page.
    auto route = get("/requirements/3", {{"Accept-Encoding", c.encoding}});
    auto root = get("/", {{"Accept-Encoding", c.encoding}});
    EXPECT_EQ(route.header("Content-Encoding"), c.encoding);
    EXPECT_EQ(route.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(route.header("Cache-Control"), "no-cache");
    EXPECT_TRUE(route.body == root.body);
  }
}

TEST_F(WebAssetsTest, EncodingFollowsAcceptEncoding) {
  // Where the client weighs both the same, brotli wins over gzip. Without the brotli tool, gzip is
  // the best there is, and a request for "br" alone gets the plain file.
  const std::string best = kBrotliBuilt ? "br" : "gzip";
  const std::string brOnly = kBrotliBuilt ? "br" : "";
  struct Case {
    // Optional, since a missing field and an empty one are different requests, though both lead to
    // the plain file.
    std::optional<std::string> accept;  // nullopt: no field
    std::string expected;               // Content-Encoding; "" for none
  };
  // A member without a weight counts as 1, so "gzip, br;q=0.5" picks gzip although brotli wins
  // ties. With gzip at 0.2 and identity at 0.5 the plain file wins. "*" stands for codings not
  // named, so "*;q=0, gzip" rules out brotli but keeps gzip.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"gzip", "gzip"},
      {"GZIP", "gzip"},
      {"x-gzip", "gzip"},
      {"br", brOnly},
      {"gzip, deflate, br", best},
      {"gzip, br;q=0.5", "gzip"},
      {"gzip;q=0.2, identity;q=0.5", ""},
      {"gzip;q=0", ""},
      {"*", best},
      {"*;q=0, gzip", "gzip"},
      {"identity;q=0", ""},  // nothing else acceptable: identity is still sent
      {"deflate, compress", ""},
      {"gzip;q=2", ""},  // malformed weight: the member is ignored
  };
  for (const Case& c : cases) {
    Fields fields;
    if (c.accept) fields.emplace_back("Accept-Encoding", *c.accept);
    auto r = get(script_, fields);
    EXPECT_EQ(r.status, 200) << c.accept.value_or("(none)");
    // The table writes "" for an absent Content-Encoding, so this counts on header() giving an
    // empty string for it.
    EXPECT_EQ(r.header("Content-Encoding"), c.expected) << c.accept.value_or("(none)");
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
  }
}

TEST_F(WebAssetsTest, ConditionalRequestsPerRepresentation) {
  for (const std::string& target : {std::string("/"), script_, std::string("/requirements")}) {
    const std::string plainTag = get(target).header("ETag");
    const std::string gzipTag = gzipped(target).header("ETag");
    ASSERT_FALSE(plainTag.empty());
    // The table below expects 304 for one tag and 200 for the other. With equal tags its rows
    // would contradict each other, so the test stops here.
    ASSERT_NE(plainTag, gzipTag);

    struct Case {
      std::string acceptEncoding;  // "" sends none
      std::string ifNoneMatch;
      int status;
    };
    // Each row first settles which copy would be sent, then compares the tag with that copy's. The
    // plain tag together with gzip therefore gives 200: the client holds other bytes than those it
    // would now receive.
    const Case cases[] = {
        {"gzip", gzipTag, 304},
        {"gzip", "W/" + gzipTag, 304},  // If-None-Match compares weakly
        {"gzip", "\"other\", " + gzipTag, 304},
        {"gzip", "*", 304},
        {"", plainTag, 304},
        {"gzip", plainTag, 200},  // the tag of another representation
        {"", gzipTag, 200},
        {"", "\"other\"", 200},
    };
    for (const Case& c : cases) {
      Fields fields = {{"If-None-Match", c.ifNoneMatch}};
      if (!c.acceptEncoding.empty()) fields.emplace_back("Accept-Encoding", c.acceptEncoding);
      auto r = get(target, fields);
      const std::string what = target + " " + c.acceptEncoding + " " + c.ifNoneMatch;
      EXPECT_EQ(r.status, c.status) << what;
      expectSecurityHeaders(r, what);
      EXPECT_EQ(r.header("Vary"), "Accept-Encoding") << what;
      if (c.status == 304) {
        EXPECT_TRUE(r.body.empty()) << what;
        // The tag must be that of the copy chosen by Accept-Encoding, so the client knows which
        // stored answer was confirmed.
        EXPECT_EQ(r.header("ETag"), c.acceptEncoding.empty() ? plainTag : gzipTag) << what;
        EXPECT_FALSE(r.hasHeader("Content-Encoding")) << what;
        EXPECT_FALSE(r.header("Cache-Control").empty()) << what;
      }
    }
  }

  // If-Match compares strongly against the representation that would be sent.
  const std::string gzipTag = gzipped(script_).header("ETag");
  EXPECT_EQ(gzipped(script_, {{"If-Match", gzipTag}}).status, 200);
  // A weak tag never matches in a strong comparison, so the same tag that passed above fails once
  // it has the W/ prefix.
  EXPECT_EQ(gzipped(script_, {{"If-Match", "W/" + gzipTag}}).status, 412);
  // No encoding is asked for, so the plain file would be sent and the gzip tag does not match it.
  EXPECT_EQ(get(script_, {{"If-Match", gzipTag}}).status, 412);
  // Without a modification time, date conditions do not apply.
  EXPECT_EQ(get(script_, {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}).status, 200);
}

TEST_F(WebAssetsTest, RangesCutTheBytesSent) {
  auto whole = gzipped(script_);
  // A reference into `whole`, which has to live as long as the expected slices are cut from it.
  const std::string& gz = whole.body;
  const std::string size = std::to_string(gz.size());
  const std::string tag = whole.header("ETag");
  const std::string plainTag = get(script_).header("ETag");
  // The table takes slices at fixed offsets and counts eight bytes back from the end. A shorter
  // body would make the unsigned subtraction wrap or the ranges run past it.
  ASSERT_GT(gz.size(), 20u);

  struct Case {
    Fields fields;
    int status;
    std::string contentRange;
    std::string body;
  };
  // Both ends of a range are inclusive, so 0-9 is ten bytes and 5-9 is five. "-8" means the last
  // eight: of 100 bytes that is "bytes 92-99/100". Where If-Range does not match, the range is
  // dropped and the answer is a 200 without Content-Range.
  const Case cases[] = {
      {{{"Range", "bytes=0-9"}}, 206, "bytes 0-9/" + size, gz.substr(0, 10)},
      {{{"Range", "bytes=-8"}},
       206,
       "bytes " + std::to_string(gz.size() - 8) + "-" + std::to_string(gz.size() - 1) + "/" + size,
       gz.substr(gz.size() - 8)},
      {{{"Range", "bytes=5-9"}, {"If-Range", tag}}, 206, "bytes 5-9/" + size, gz.substr(5, 5)},
      // A validator of another representation: the whole of this one.
      {{{"Range", "bytes=5-9"}, {"If-Range", plainTag}}, 200, "", gz},
      {{{"Range", "bytes=5-9"}, {"If-Range", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 200, "", gz},
  };
  for (const Case& c : cases) {
    auto r = gzipped(script_, c.fields);
    const std::string what = c.fields.front().second + " " + c.fields.back().second;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.header("Content-Encoding"), "gzip") << what;
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding") << what;
    EXPECT_EQ(r.header("ETag"), tag) << what;
    EXPECT_EQ(r.header("Content-Range"), c.contentRange) << what;
    EXPECT_TRUE(r.body == c.body) << what;
  }

  // Past the end of the compressed bytes: 416 in plain text, not claimed to be gzip.
  auto beyond = gzipped(script_, {{"Range", "bytes=" + size + "-"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.header("Content-Range"), "bytes */" + size);
  EXPECT_FALSE(beyond.hasHeader("Content-Encoding"));
  expectSecurityHeaders(beyond, "416");

  // get() is called directly because gzipped() sends GET. The range applies to HEAD as well:
  // status 206 and the length of the slice, with no bytes.
  auto head = get(script_, {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-9"}}, "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.header("Content-Length"), "10");
  EXPECT_EQ(head.header("Content-Encoding"), "gzip");
  EXPECT_TRUE(head.body.empty());

  auto headWhole = get(script_, {{"Accept-Encoding", "gzip"}}, "HEAD");
  EXPECT_EQ(headWhole.status, 200);
  // `size` was taken from the GET body, so this ties the announced length to the bytes really
  // sent.
  EXPECT_EQ(headWhole.header("Content-Length"), size);
  EXPECT_TRUE(headWhole.body.empty());
}
