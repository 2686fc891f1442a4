// The API frame's request side, shared by every handler: strict JSON body decoding, path IDs
// and text rules. The middleware, routing and handler wrapper are App's (app.h); the answers
// are in api.h.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/api.h"
#include "base/json_record.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::app {

// The first JSON value of a body, and whether anything but white space follows it.
struct DecodedBody {
  boost::json::value value;
  bool trailing = false;
};
// Reads the whole body (at most 8 MiB) and parses its first JSON value.
Result<DecodedBody> decodeValue(http::Request& r);
// Size-limited body text as sent (no JSON parsing).
Result<std::string> readBody(http::Request& r, size_t limit);

// Decodes the body into a record: unknown members refused, names matched exactly or else
// ignoring case, later duplicates win, wrong types refused.
template <class T>
Status decode(http::ResponseWriter&, http::Request& r, T& target) {
  TRY_ASSIGN(auto body, decodeValue(r));
  if (!json::read(body.value, target)) return validationError(std::string(kMsgBadBody));
  if (body.trailing) return validationError(std::string(kMsgTrailingData));
  return {};
}

// The path parameter `id` as a positive 64-bit integer.
Result<int64_t> pathID(const http::Request& r);
// Parses a base-10 signed 64-bit integer (optional sign, leading zeros allowed).
std::optional<int64_t> parseInt64(std::string_view s);

// Fails when `value` is blank after trimming white space or longer than `limit` code points.
Status validateText(std::string_view value, size_t limit, std::string_view label);

}  // namespace vantrel::app
