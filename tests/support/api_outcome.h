// An API answer as one comparable string: "200" for a success, "<status> <code> <message>" for a
// refusal, so that table-driven tests read the expectation beside the input.
#pragma once

#include <boost/json/parse.hpp>

#include <string>

#include "support/http_client.h"

namespace testing_support {

inline std::string describeOutcome(const HttpResponse& r) {
  if (r.status == 200) return "200";
  boost::system::error_code ec;
  auto v = boost::json::parse(r.body, ec);
  if (ec || !v.is_object() || !v.as_object().contains("code"))
    return std::to_string(r.status) + " " + r.body;
  return std::to_string(r.status) + " " + std::string(v.at("code").as_string()) + " " +
         std::string(v.at("message").as_string());
}

}  // namespace testing_support
