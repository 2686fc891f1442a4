#include "richtext/link_url.h"

#include <boost/url/parse.hpp>

#include "base/text.h"

namespace vantrel::richtext {

namespace {

// Browsers strip these from both ends of a URL before parsing it.
bool isTrimmed(unsigned char c) {
  return c <= 0x20;
}

}  // namespace

std::optional<std::string> acceptedUrl(std::string_view value,
                                       const std::vector<std::string>& schemes) {
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && isTrimmed(static_cast<unsigned char>(value[begin]))) ++begin;
  while (end > begin && isTrimmed(static_cast<unsigned char>(value[end - 1]))) --end;
  if (begin == end) return std::nullopt;

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  url.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    // Blanks and controls inside are refused rather than repaired: browsers drop tabs and
    // line feeds silently, which is how "java\tscript:" gets past naive checks.
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
    if (c >= 0x80) {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0x0F]);
    } else {
      url.push_back(static_cast<char>(c));
    }
  }

  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  std::string scheme = text::asciiLower(std::string_view(parsed->scheme()));
  for (const std::string& allowed : schemes) {
    if (scheme == allowed) return url;
  }
  return std::nullopt;
}

bool isFullyQualified(std::string_view acceptedUrl) {
  auto parsed = boost::urls::parse_uri(acceptedUrl);
  return parsed && parsed->has_authority() && !parsed->encoded_host().empty();
}

}  // namespace vantrel::richtext
