// Reading members out of a parsed answer for the commands that print text instead of the
// answer itself. A member that is missing or of another type reads as empty: the text shows
// what is there rather than refusing a whole page for one odd member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/result.h"

namespace vantrel::client {

// The answer parsed, or invalidAnswer when it is not a JSON object.
Result<boost::json::value> parseAnswerObject(std::string_view json);

// The member `key` of `v`; null when `v` is no object or lacks it.
const boost::json::value* memberOf(const boost::json::value& v, std::string_view key);

// The member `key` of `v`, or a null value standing in for it: for reading into a nested
// object that may be missing.
const boost::json::value& memberOrNull(const boost::json::value& v, std::string_view key);

// The text of a string member; "" otherwise.
std::string textOf(const boost::json::value& v, std::string_view key);

// The value of an integer member; `fallback` otherwise.
int64_t integerOf(const boost::json::value& v, std::string_view key, int64_t fallback = 0);

// Whether a boolean member is true.
bool flagOf(const boost::json::value& v, std::string_view key);

// The elements of an array member; none otherwise.
const boost::json::array& arrayOf(const boost::json::value& v, std::string_view key);

}  // namespace vantrel::client
