// Choosing how to send a file that has precompressed copies: content negotiation on
// Accept-Encoding (RFC 9110 section 12.5.3).
#pragma once

#include <string_view>

#include "http/message.h"

namespace vantrel::web {

enum class ContentEncoding { Identity, Gzip, Brotli };

// The compressed copies a file has.
struct EncodingsOffered {
  bool gzip = false;
  bool brotli = false;
};

// The encoding to send, from every Accept-Encoding field of `request`: the offered encoding
// with the highest q-value above 0, ties going to br, then gzip, then identity. "*" stands for
// every coding not named; "x-gzip" is gzip; a member with a malformed q-value is ignored.
// Identity not named ranks below every coding asked for. Without the field, or when nothing
// offered is acceptable, the answer is identity, which is always possible.
ContentEncoding negotiateEncoding(const http::Headers& request, EncodingsOffered offered);

// The Content-Encoding token ("gzip", "br"); empty for identity.
std::string_view contentCodingToken(ContentEncoding encoding);

}  // namespace vantrel::web
