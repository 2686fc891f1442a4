// The URL rule for link and image attributes: only absolute URLs that parse, with a scheme
// from the policy's list, survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::richtext {

// The URL as it is to be written, or nothing when it is refused. Surrounding blanks and
// control characters are trimmed and non-ASCII bytes percent-encoded (as a browser would);
// the rest must be an RFC 3986 URI whose scheme, compared ignoring case, is in `schemes`.
// A value that is accepted is returned unchanged when checked again.
std::optional<std::string> acceptedUrl(std::string_view value,
                                       const std::vector<std::string>& schemes);

// Whether an accepted URL names a host (scheme://host...), as opposed to mailto: and the like.
bool isFullyQualified(std::string_view acceptedUrl);

}  // namespace vantrel::richtext
