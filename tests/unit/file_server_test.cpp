// The file server's header readers: Range against a file size, and the three HTTP date forms.
#include "http/file_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vantrel::http::ByteRange;
using vantrel::http::formatHttpDate;
using vantrel::http::parseHttpDate;
using vantrel::http::parseRange;
using vantrel::http::RangeRequest;
using Kind = RangeRequest::Kind;

namespace {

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

TEST(FileServer, ParseRange) {
  struct Case {
    std::string header;
    int64_t size;
    std::string expected;  // start+length list, "whole" or "416"
  };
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

TEST(FileServer, HttpDates) {
  const auto t = parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(t);
  EXPECT_EQ(formatHttpDate(*t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The obsolete forms name the same instant.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  for (const std::string bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "\"etag\"",
                                "Sun, 06 Nov 1994 08:49:37 GMT trailing"}) {
    EXPECT_FALSE(parseHttpDate(bad)) << bad;
  }
}
