// URL query text for API paths.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantrel::client {

// Query escaping: letters, digits and "-_.~" stay, a blank becomes "+", every other byte %XX.
std::string queryEscape(std::string_view s);

// "k1=v1&k2=v2" with keys in byte order, keys and values escaped.
std::string encodeQuery(const std::map<std::string, std::string>& params);

// One path segment: unreserved characters and sub-delimiters stay, every other byte %XX.
std::string pathEscape(std::string_view s);

}  // namespace vantrel::client
