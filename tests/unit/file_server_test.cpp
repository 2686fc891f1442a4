// The file server's header readers (Range against a file size, the three HTTP date forms,
// entity-tag lists) and its answers for a file held in memory with an entity tag.
#include "http/file_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_http.h"

using testing_support::FakeRequest;
using testing_support::RecordingWriter;
using vantrel::http::ByteRange;
using vantrel::http::etagListMatches;
using vantrel::http::formatHttpDate;
using vantrel::http::parseHttpDate;
using vantrel::http::parseRange;
using vantrel::http::RangeRequest;
using vantrel::http::ServedFile;
using vantrel::http::serveFile;
using Kind = RangeRequest::Kind;

namespace {

// Turns a parse result into one string, so a table row can hold the expected answer. Ranges become
// start+length joined by commas: bytes 990 to 999 read "990+10".
std::string show(const RangeRequest& r) {
  if (r.kind == Kind::Whole) return "whole";
  if (r.kind == Kind::Unsatisfiable) return "416";
  std::string out;
  for (const ByteRange& b : r.ranges) {
    if (!out.empty()) out += ",";
    out += std::to_string(b.start) + "+" + std::to_string(b.length);
  }
  return out;
}

}  // namespace

// Both ends of a header range are inclusive, so 0-99 has length 99 - 0 + 1 = 100. A suffix counts
// from the end: -10 of 1000 starts at 990. Whatever reaches past the file is cut, so 900-99999
// leaves 100 bytes.
TEST(FileServer, ParseRange) {
  struct Case {
    std::string header;
    int64_t size;
    std::string expected;  // start+length list, "whole" or "416"
  };
  // A header that cannot be read yields the whole file, while a well-formed one with no byte
  // inside the file yields 416. An empty file has no byte 0, so even 0- gives 416 there.
  const Case cases[] = {
      {"bytes=0-99", 1000, "0+100"},
      {"BYTES=0-0", 1000, "0+1"},
      {"bytes=990-", 1000, "990+10"},
      {"bytes=-10", 1000, "990+10"},
      {"bytes=-5000", 1000, "0+1000"},
      {"bytes=900-99999", 1000, "900+100"},
      {"bytes= 0-1 , 5-6 ", 1000, "0+2,5+2"},
      {"bytes=0-1,,5-6", 1000, "0+2,5+2"},
      {"bytes=2000-3000,0-1", 1000, "0+2"},  // unsatisfiable members are dropped
      {"bytes=1000-", 1000, "416"},
      {"bytes=-0", 1000, "416"},
      {"bytes=0-", 0, "416"},
      {"bytes=", 1000, "whole"},
      {"bytes=5", 1000, "whole"},
      {"bytes=5-1", 1000, "whole"},
      {"bytes=a-b", 1000, "whole"},
      {"bytes=-", 1000, "whole"},
      {"bytes=+1-2", 1000, "whole"},
      {"bytes=99999999999999999999-", 1000, "whole"},  // overflow is malformed, not a range
      {"items=0-1", 1000, "whole"},
      {"", 1000, "whole"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parseRange(c.header, c.size)), c.expected) << c.header << " / " << c.size;
  }
}

// Formatting has to undo parsing for the current form, and the older forms have to reach the same
// instant: the two-digit year 94 means 1994, and the last form pads a one-digit day with a space
// and names no zone.
TEST(FileServer, HttpDates) {
  const auto t = parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
  // Stops the test on failure, because the next check dereferences t.
  ASSERT_TRUE(t);
  EXPECT_EQ(formatHttpDate(*t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The obsolete forms name the same instant.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  // A date has to fill the string exactly, so a missing GMT or text after it is refused. The
  // quoted tag matters because If-Range can hold either a tag or a date.
  for (const std::string bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "\"etag\"",
                                "Sun, 06 Nov 1994 08:49:37 GMT trailing"}) {
    EXPECT_FALSE(parseHttpDate(bad)) << bad;
  }
}

// Weak comparison ignores the W/ prefix, while strong comparison fails if either side has it. A
// star matches even when the file has no tag; a listed tag does not.
TEST(FileServer, EntityTagLists) {
  struct Case {
    std::string list;
    std::string etag;  // the file's own tag; "" for none
    bool weak;         // If-None-Match compares weakly, If-Match strongly
    bool expected;
  };
  const Case cases[] = {
      {"\"a\"", "\"a\"", false, true},
      {"\"a\"", "\"a\"", true, true},
      {"W/\"a\"", "\"a\"", true, true},
      {"W/\"a\"", "\"a\"", false, false},
      {"\"a\"", "W/\"a\"", false, false},
      {"\"b\", \"a\"", "\"a\"", false, true},
      {" \"b\" ,\t\"a\" ", "\"a\"", true, true},
      {"\"x,\"a\"\"", "\"a\"", true, false},  // a comma inside a tag does not split it
      {"\"a,b\"", "\"a,b\"", false, true},
      {"\"A\"", "\"a\"", true, false},  // tags compare byte for byte
      {"a", "\"a\"", true, false},      // unquoted: malformed
      {"\"a", "\"a\"", true, false},
      {"\"b\" junk \"a\"", "\"a\"", true, false},  // stops where the list breaks
      {"*", "\"a\"", false, true},
      {" * ", "", true, true},
      {"\"a\"", "", true, false},
      {"", "\"a\"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(etagListMatches(c.list, c.etag, c.weak), c.expected)
        << c.list << " / " << c.etag << " weak=" << c.weak;
  }
}

TEST(FileServer, FileInMemoryWithEntityTag) {
  const std::string content = "0123456789abcdefghij";
  ServedFile file;
  // data() gives only a start address, so the size is set beside it.
  file.bytes = content.data();
  file.size = static_cast<int64_t>(content.size());
  file.etag = "\"v1\"";
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string method;
    int status;
    std::string body;
  };
  // A matching If-None-Match answers GET with 304 but POST with 412, even when If-Match passes.
  // If-Range keeps the range only on a strong match; a weak tag, another tag or a date gives 200
  // with the whole content.
  const Case cases[] = {
      {{}, "GET", 200, content},
      {{}, "HEAD", 200, ""},
      {{{"If-None-Match", "\"v1\""}}, "GET", 304, ""},
      {{{"If-None-Match", "\"v0\""}}, "GET", 200, content},
      {{{"If-None-Match", "\"v1\""}}, "POST", 412, ""},
      {{{"If-Match", "\"v1\""}}, "GET", 200, content},
      {{{"If-Match", "\"v0\""}}, "GET", 412, ""},
      {{{"If-Match", "\"v1\""}, {"If-None-Match", "\"v1\""}}, "GET", 304, ""},
      // No modification time: date conditions are ignored.
      {{{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, "GET", 200, content},
      {{{"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, "GET", 200, content},
      {{{"Range", "bytes=2-4"}}, "GET", 206, "234"},
      {{{"Range", "bytes=-3"}}, "GET", 206, "hij"},
      {{{"Range", "bytes=2-4"}, {"If-Range", "\"v1\""}}, "GET", 206, "234"},
      {{{"Range", "bytes=2-4"}, {"If-Range", "W/\"v1\""}}, "GET", 200, content},
      {{{"Range", "bytes=2-4"}, {"If-Range", "\"v0\""}}, "GET", 200, content},
      {{{"Range", "bytes=2-4"}, {"If-Range", "Thu, 01 Jan 1970 00:00:00 GMT"}},
       "GET",
       200,
       content},
  };
  for (const auto& c : cases) {
    FakeRequest req("", c.method, "/f.js");
    for (const auto& [name, value] : c.fields) req.request.headers.add(name, value);
    RecordingWriter w;
    // Set before the call to show what serveFile does to headers already on the writer: Vary
    // stays, Content-Encoding goes from 304 and 412, and Content-Type goes from 304.
    w.headers.set("Content-Type", "text/javascript; charset=utf-8");
    w.headers.set("Content-Encoding", "gzip");
    w.headers.set("Vary", "Accept-Encoding");
    ASSERT_TRUE(serveFile(w, req.request, file));
    // Only the first field is named, so the If-Range rows share one label with the plain range
    // row.
    const std::string what =
        c.method + (c.fields.empty() ? "" : " " + c.fields[0].first + ": " + c.fields[0].second);
    EXPECT_EQ(w.status, c.status) << what;
    EXPECT_EQ(w.body, c.body) << what;
    EXPECT_EQ(w.headers.get("ETag"), "\"v1\"") << what;
    EXPECT_FALSE(w.headers.has("Last-Modified")) << what;
    EXPECT_EQ(w.headers.get("Vary"), "Accept-Encoding") << what;
    // Only an answer carrying the file's bytes says how they are encoded.
    EXPECT_EQ(w.headers.has("Content-Encoding"), c.status == 200 || c.status == 206) << what;
    if (c.status == 304) {
      EXPECT_FALSE(w.headers.has("Content-Type")) << what;
      EXPECT_FALSE(w.headers.has("Content-Length")) << what;
    }
  }
}
