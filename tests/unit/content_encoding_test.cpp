// Choosing the encoding of a file with compressed copies from the request's Accept-Encoding.
#include "web/content_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vantrel::http::Headers;
using vantrel::web::contentCodingToken;
using vantrel::web::EncodingsOffered;
using vantrel::web::negotiateEncoding;

namespace {

// The token chosen ("identity" when none) for the given Accept-Encoding fields.
std::string chosen(const std::vector<std::string>& fields, EncodingsOffered offered) {
  Headers h;
  for (const auto& value : fields) h.add("Accept-Encoding", value);
  const auto token = contentCodingToken(negotiateEncoding(h, offered));
  return token.empty() ? "identity" : std::string(token);
}

}  // namespace

TEST(ContentEncoding, NegotiationTable) {
  const EncodingsOffered both{.gzip = true, .brotli = true};
  const EncodingsOffered gzipOnly{.gzip = true, .brotli = false};
  const EncodingsOffered none{};
  struct Case {
    std::vector<std::string> fields;  // one entry per Accept-Encoding field; none: no field
    EncodingsOffered offered;
    std::string expected;
  };
  const Case cases[] = {
      // No field: clients that did not ask get the file as it is.
      {{}, both, "identity"},
      {{""}, both, "identity"},
      {{"gzip"}, both, "gzip"},
      {{"br"}, both, "br"},
      {{"gzip, br"}, both, "br"},  // equal weights: the smaller copy
      {{"br, gzip"}, both, "br"},
      {{"gzip, deflate, br, zstd"}, both, "br"},
      {{"br"}, gzipOnly, "identity"},
      {{"gzip, br"}, gzipOnly, "gzip"},
      {{"gzip"}, none, "identity"},
      // q-values decide before the preference.
      {{"gzip;q=1.0, br;q=0.9"}, both, "gzip"},
      {{"br;q=0.001, gzip;q=0.002"}, both, "gzip"},
      {{"gzip;q=0.5, identity"}, both, "identity"},
      {{"gzip;q=0.5"}, both, "gzip"},
      {{"gzip , br ; q = 0.8"}, both, "gzip"},
      {{"br;Q=0.4, gzip;q=0.3"}, both, "br"},
      // q=0 refuses.
      {{"br;q=0, gzip"}, both, "gzip"},
      {{"br;q=0.000, gzip;q=0"}, both, "identity"},
      // "*" stands for codings not named; identity is excluded only when named or by "*".
      {{"*"}, both, "br"},
      {{"*"}, gzipOnly, "gzip"},
      {{"*;q=0"}, both, "identity"},
      {{"*;q=0, gzip"}, both, "gzip"},
      {{"br;q=0, *"}, both, "gzip"},
      {{"*;q=0.5, identity"}, both, "identity"},
      {{"identity;q=0"}, both, "identity"},  // nothing acceptable: identity after all
      {{"identity;q=0, gzip;q=0.1"}, both, "gzip"},
      // Names ignore case; x-gzip is gzip; unknown codings are ignored.
      {{"GZip"}, both, "gzip"},
      {{"x-gzip"}, both, "gzip"},
      {{"BR"}, both, "br"},
      {{"deflate, compress, zstd"}, both, "identity"},
      {{"brotli, gzipx"}, both, "identity"},
      // A malformed weight drops its member, not the field.
      {{"br;q=1.5, gzip"}, both, "gzip"},
      {{"br;q=0.5000, gzip;q=0.1"}, both, "gzip"},
      {{"br;q=abc"}, both, "identity"},
      {{"br;q=, gzip"}, both, "gzip"},
      {{"gzip;q=-1"}, both, "identity"},
      {{",, gzip ,"}, both, "gzip"},
      {{"gzip;level=9"}, both, "gzip"},
      // Several fields are one list; the first mention of a coding counts.
      {{"gzip", "br"}, both, "br"},
      {{"br;q=0", "br"}, both, "identity"},
      {{"gzip;q=0.1", "identity;q=0"}, both, "gzip"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& f : c.fields) shown += "[" + f + "]";
    EXPECT_EQ(chosen(c.fields, c.offered), c.expected)
        << shown << " gzip=" << c.offered.gzip << " br=" << c.offered.brotli;
  }
}
