// The index of the web application's files: which compressed copies count, directories, media
// types, and the handler's answers for files that have no copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_http.h"
#include "web/asset_tree.h"
#include "web/handler.h"
#include "web/media_type.h"

using testing_support::FakeRequest;
using testing_support::RecordingWriter;
using vantrel::EmbeddedFile;
using vantrel::web::AssetTree;
using vantrel::web::mediaTypeFor;

namespace {

// A small tree: a page, a script with both copies, a style sheet whose gzip copy did not pay
// (left empty by the build) and whose brotli copy is no smaller, and an image with none.
const std::vector<EmbeddedFile> kFiles = {
    {"assets/app-1.css", "body{color:red}"},
    {"assets/app-1.js", "console.log('a much longer script body than its copies')"},
    {"assets/img/logo.png", "\x89PNG...."},
    {"index.html", "<!doctype html><title>t</title>"},
};
const std::vector<EmbeddedFile> kGzip = {
    {"assets/app-1.css", ""},
    {"assets/app-1.js", "gz-js"},
    {"index.html", "gz-html"},
};
const std::vector<EmbeddedFile> kBrotli = {
    {"assets/app-1.css", "body{color:red}"},
    {"assets/app-1.js", "br-js"},
};

}  // namespace

TEST(WebAssetTree, CompressedCopiesCountOnlyWhenSmaller) {
  const AssetTree tree(kFiles, kGzip, kBrotli);
  const auto* js = tree.find("assets/app-1.js");
  ASSERT_TRUE(js);
  ASSERT_TRUE(js->gzip && js->brotli);
  EXPECT_EQ(js->gzip->bytes, "gz-js");
  EXPECT_EQ(js->brotli->bytes, "br-js");
  // Every representation has its own strong tag.
  EXPECT_EQ(js->identity.etag.front(), '"');
  EXPECT_NE(js->identity.etag, js->gzip->etag);
  EXPECT_NE(js->gzip->etag, js->brotli->etag);

  const auto* css = tree.find("assets/app-1.css");
  ASSERT_TRUE(css);
  EXPECT_FALSE(css->gzip);    // empty: the build found it did not pay
  EXPECT_FALSE(css->brotli);  // not smaller
  const auto* page = tree.find("index.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->gzip);
  EXPECT_FALSE(page->brotli);
  EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
}

TEST(WebAssetTree, FilesAndDirectories) {
  const AssetTree tree(kFiles, {}, {});
  EXPECT_TRUE(tree.find("index.html"));
  EXPECT_FALSE(tree.find("/index.html"));
  EXPECT_FALSE(tree.find("assets"));
  EXPECT_FALSE(tree.find("assets/"));
  EXPECT_FALSE(tree.find("assets/app-1"));
  EXPECT_TRUE(tree.isDirectory("assets"));
  EXPECT_TRUE(tree.isDirectory("assets/img"));
  EXPECT_FALSE(tree.isDirectory("assets/"));  // the slash form names no file of the tree
  EXPECT_FALSE(tree.isDirectory("asset"));
  EXPECT_FALSE(tree.isDirectory("assets/app-1.js"));
  EXPECT_FALSE(tree.isDirectory(""));
}

TEST(WebAssetTree, MediaTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-BV0eoOCD.js", "text/javascript; charset=utf-8"},
      {"assets/index-wc5EuL8S.css", "text/css; charset=utf-8"},
      {"assets/index-BV0eoOCD.js.map", "application/json"},
      {"assets/logo.SVG", "image/svg+xml"},
      {"assets/font.woff2", "font/woff2"},
      {"assets/a.b/LICENSE", "application/octet-stream"},
      {"assets/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mediaTypeFor(path), type) << path;
}

TEST(WebAssetTree, HandlerVariesOnlyFilesWithCopies) {
  const auto handler = vantrel::web::Handler(AssetTree(kFiles, kGzip, kBrotli));
  struct Case {
    std::string path;
    std::string contentEncoding;
    bool vary;
  };
  const Case cases[] = {
      {"/assets/app-1.js", "br", true},    {"/assets/app-1.css", "", false},
      {"/assets/img/logo.png", "", false}, {"/", "gzip", true},
      {"/a/route", "gzip", true},
  };
  for (const auto& c : cases) {
    FakeRequest req("", "GET", c.path);
    req.request.headers.add("Accept-Encoding", "gzip, br");
    RecordingWriter w;
    handler(w, req.request);
    EXPECT_EQ(w.status, 200) << c.path;
    EXPECT_EQ(w.headers.get("Content-Encoding"), c.contentEncoding) << c.path;
    EXPECT_EQ(w.headers.has("Vary"), c.vary) << c.path;
  }
}

TEST(WebAssetTree, TreeWithoutStartPageAnswers404ForRoutes) {
  const std::vector<EmbeddedFile> files = {{"assets/app-1.js", "x"}};
  const auto handler = vantrel::web::Handler(AssetTree(files, {}, {}));
  FakeRequest req("", "GET", "/some/route");
  RecordingWriter w;
  handler(w, req.request);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  EXPECT_EQ(w.headers.get("X-Content-Type-Options"), "nosniff");
}
