// Checking and laying out JSON text without reading it into values, so that keys keep their
// order and strings, escapes and numbers their exact bytes (Writer::raw writes it compactly).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel::json {

// Why `text` is not exactly one JSON value with optional white space around it ("" when it
// is). Nesting is limited to 10,000 levels. Bytes that are not UTF-8 are accepted in strings
// unless `strictUtf8`.
std::string validityFault(std::string_view text, bool strictUtf8 = false);

// Hands the valid JSON text `json` to `out` in pieces, its insignificant white space dropped.
// With a non-empty `unit` it is indented: one member or element per line, each level indented
// by `unit`, ": " after keys, empty objects and arrays kept as {} and []. With an empty `unit`
// it is compact. `depth` is the level the text stands at inside an enclosing document that the
// caller writes. `out` returns false to stop early; so does this.
bool layout(std::string_view json, std::string_view unit,
            const std::function<bool(std::string_view)>& out, size_t depth = 0);

}  // namespace vantrel::json
