/*
 * Searches checksum text in the layout of sha256sum, a digest and a name on each line, for the
 * package's entry. The scan goes on after a match, so a second entry for the same name is an error
 * even with an equal digest.
 */
#include "update/package_checksum.h"

#include "base/text.h"
#include "update/identity.h"

namespace vantrel::update {

Result<std::string> packageChecksum(std::string_view sums, std::string_view package) {
  std::string found;
  bool seen = false;
  while (!sums.empty()) {
    size_t end = sums.find('\n');
    std::string_view line = sums.substr(0, end);
    sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);
    auto fields = text::fields(line);
    if (fields.size() != 2) continue;
    std::string_view name = fields[1];
    // sha256sum puts a star before the name in binary mode; it is not part of the name.
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);
    if (name != package) continue;
    if (seen || !isSHA256(fields[0])) {
      return Error::failure("invalid or duplicate package checksum");
    }
    seen = true;
    found = std::string(fields[0]);
  }
  if (!seen) return Error::failure("package checksum missing");
  return found;
}

}  // namespace vantrel::update
