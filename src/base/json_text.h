// Reading one JSON text into a value for record decoding.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace vantrel::json {

// One JSON value read from text (nesting at most 64 deep). Keys of one object that differ only
// in letter case are merged into one, keeping the value that comes last in the text, so a
// record member named twice takes the later value whatever its spelling.
struct JsonText {
  boost::json::value value;
  std::string fault;      // why the text does not start with one JSON value; empty when it does
  bool trailing = false;  // something other than white space follows the value
};
JsonText parseJsonText(std::string_view bytes);

// JSON's insignificant white space.
bool isJsonSpace(char c);

}  // namespace vantrel::json
