/*
 * Gathers a request body under a size cap and parses it as a single JSON object.
 */
#include "update/control_body.h"

#include <boost/json/stream_parser.hpp>

#include "base/text.h"

namespace vantrel::update {

Result<boost::json::object> controlObject(http::Request& r) {
  std::string body;
  char buf[1024];
  while (r.body) {
    auto n = r.body->read(buf, sizeof buf);
    if (!n) return Error::failure("invalid update request body");
    if (*n == 0) break;
    body.append(buf, *n);
    // Checked after each append of up to 1024 bytes, so a body of 4096 passes and at most 5120 are
    // held.
    if (body.size() > kMaxControlBody) return Error::failure("invalid update request body");
  }
  std::string_view text = text::trimSpace(body);
  if (text.empty() || text.front() != '{') {
    return Error::failure("update request must be a JSON object");
  }
  boost::json::stream_parser parser;
  boost::system::error_code ec;
  // Parsing stops at the end of the first value; what follows is looked at below.
  const size_t used = parser.write_some(text.data(), text.size(), ec);
  // Cut-off input such as {"a":1 sets no error above; finish() turns it into incomplete.
  if (!ec && !parser.done()) parser.finish(ec);
  if (ec) {
    if (ec == boost::json::error::incomplete) return Error::failure("unexpected end of JSON input");
    return Error::failure("invalid character in JSON: " + ec.message());
  }
  boost::json::value value = parser.release();
  if (!text::trimSpace(text.substr(used)).empty()) {
    return Error::failure("unexpected data after update request");
  }
  // as_object() finds an object here, because the text began with a brace and parsed without
  // error.
  return std::move(value.as_object());
}

}  // namespace vantrel::update
