// The bodies of control API requests: one small JSON object, nothing after it.
#pragma once

#include <string>
#include <tuple>

#include "base/json_record.h"
#include "base/result.h"
#include "http/message.h"

namespace vantrel::update {

inline constexpr size_t kMaxControlBody = 4096;

// The body of a check: an object without members.
struct EmptyRequest {
  static constexpr auto jsonFields() { return std::tuple{}; }
};

// The body of an upgrade.
struct UpgradeRequest {
  std::string TargetVersion;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("target_version", &UpgradeRequest::TargetVersion)};
  }
};

// Decodes the body of `r` into `target`. Fails with "invalid update request body" (unreadable
// or over 4,096 bytes), "update request must be a JSON object", the decoder's text (an unknown
// member is named), or "unexpected data after update request".
template <class T>
Status controlBody(http::Request& r, T& target);

// The record-independent part: reads, trims and parses the first value; gives the object.
Result<boost::json::object> controlObject(http::Request& r);

template <class T>
Status controlBody(http::Request& r, T& target) {
  TRY_ASSIGN(boost::json::object object, controlObject(r));
  json::ReadFault fault;
  if (!json::read(boost::json::value(std::move(object)), target, &fault)) {
    if (fault.reason == "unknown member") {
      return Error::failure("json: unknown field \"" + fault.path + "\"");
    }
    return Error::failure("json: " + fault.text());
  }
  return {};
}

}  // namespace vantrel::update
