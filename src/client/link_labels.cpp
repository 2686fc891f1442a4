#include "client/link_labels.h"

#include <array>

namespace vantrel::client {

namespace {

struct RoleWords {
  std::string_view role;
  std::string_view outgoing;  // seen from the source (the downstream end)
  std::string_view incoming;  // seen from the target
};

constexpr std::array<RoleWords, 3> kRoleWords = {{
    {"derives", "派生自", "被派生"},
    {"verifies", "验证", "被验证"},
    {"relates", "相关", "相关"},
}};

}  // namespace

std::string roleLabel(std::string_view role, bool outgoing) {
  for (const auto& words : kRoleWords) {
    if (words.role == role) return std::string(outgoing ? words.outgoing : words.incoming);
  }
  return std::string(role);
}

}  // namespace vantrel::client
