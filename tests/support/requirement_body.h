// The JSON body that creates a requirement, for tests that need one and change a few members.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>

namespace testing_support {

// A valid creation body: seeded domain 1 and type 1, active, registered on 2026-12-01, with
// one default section holding `html`. Members a test sets later go after these.
inline boost::json::object requirementBody(const std::string& key, const std::string& name,
                                           const std::string& html) {
  return boost::json::object{
      {"submission_key", key},
      {"domain_id", 1},
      {"name", name},
      {"status", "active"},
      {"type_id", 1},
      {"registered_on", "2026-12-01"},
      {"sections",
       boost::json::array{boost::json::object{{"is_default", true}, {"content_html", html}}}},
  };
}

}  // namespace testing_support
