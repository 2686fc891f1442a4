#include "update/stable_version.h"

#include "update/identity.h"

namespace vantrel::update {

namespace {

constexpr std::string_view kStableRequired = "stable semantic version required";

// Numbers without leading zeros: the one with fewer digits is smaller, equal lengths compare
// as text, so numbers of any length order correctly.
int compareNumber(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<int> CompareStable(std::string_view a, std::string_view b) {
  if (!isStableVersion(a) || !isStableVersion(b)) {
    return Error::failure(std::string(kStableRequired));
  }
  a = a.substr(0, a.find('+'));
  b = b.substr(0, b.find('+'));
  for (int part = 0; part < 3; ++part) {
    size_t da = a.find('.'), db = b.find('.');
    if (int c = compareNumber(a.substr(0, da), b.substr(0, db)); c != 0) return c;
    if (part < 2) {
      a.remove_prefix(da + 1);
      b.remove_prefix(db + 1);
    }
  }
  return 0;
}

}  // namespace vantrel::update
