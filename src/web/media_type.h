// The Content-Type of a file of the browser application, from its name's extension.
#pragma once

#include <string_view>

namespace vantrel::web {

// The media type for `path` by its extension (ASCII case ignored); text types name UTF-8.
// "application/octet-stream" for an extension not listed.
std::string_view mediaTypeFor(std::string_view path);

}  // namespace vantrel::web
