// Taking valid JSON texts apart without decoding their values, so that every member and element
// keeps its exact text (numbers, escapes, key order), and putting such texts together again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::client {

// Members of a JSON object: key (decoded) to the member's raw JSON text, keys in byte order.
using JsonMembers = std::map<std::string, std::string>;

// The members of `json` when it is exactly one valid JSON object (a key given twice keeps its
// later value); with `strictUtf8`, only when it is UTF-8 as well.
std::optional<JsonMembers> objectMembers(std::string_view json, bool strictUtf8 = false);

// The elements of `json` when it is exactly one valid JSON array.
std::optional<std::vector<std::string>> arrayElements(std::string_view json);

// The text of a JSON string value, or nothing when `json` is not one.
std::optional<std::string> stringValue(std::string_view json);

// The value of a JSON integer within 64 bits, or nothing when `json` is not one.
std::optional<int64_t> integerValue(std::string_view json);

// Members written as one object, keys in byte order, values compact.
std::string encodeMembers(const JsonMembers& members);

// `text` as a JSON string.
std::string jsonString(std::string_view text);

// The IDs as a JSON array: "[1,2,3]".
std::string idArray(const std::vector<int64_t>& ids);

}  // namespace vantrel::client
