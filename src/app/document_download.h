// The Content-Disposition of a served document.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::app {

// "<disposition>; filename=..." by the MIME parameter rules: the bare name when it is an ASCII
// token, a quoted string when it is printable ASCII, else the RFC 2231 form
// filename*=utf-8''<percent-encoded bytes>.
std::string contentDisposition(std::string_view disposition, std::string_view name);

}  // namespace vantrel::app
