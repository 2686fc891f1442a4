// The roles a trace link can take. This table is the one place a role is defined: its API
// value, its labels from either end, whether it has a direction (and so takes part in the
// cycle rule and the impact tree), whether a newer upstream version makes it suspect and its
// word in the trace matrix's cells.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel::app {

struct LinkRole {
  std::string_view value;
  std::string_view outgoing_label;  // seen from the link's source
  std::string_view incoming_label;  // seen from its target
  bool directional;
  bool tracked;
  std::string_view matrix_label;  // its cell in the trace matrix
};

inline constexpr std::string_view kRoleDerives = "derives";
inline constexpr std::string_view kRoleVerifies = "verifies";

inline constexpr std::array<LinkRole, 3> kLinkRoles = {{
    {kRoleDerives, "派生自", "被派生", true, true, "派生"},
    {kRoleVerifies, "验证", "被验证", true, true, "验证"},
    {"relates", "相关", "相关", false, false, "相关"},
}};

inline constexpr std::string_view kLinkOutgoing = "outgoing";
inline constexpr std::string_view kLinkIncoming = "incoming";

// The role's place in kLinkRoles, the order links are listed in.
inline std::optional<size_t> linkRoleIndex(std::string_view value) {
  for (size_t i = 0; i < kLinkRoles.size(); ++i) {
    if (kLinkRoles[i].value == value) return i;
  }
  return std::nullopt;
}

inline const LinkRole* findLinkRole(std::string_view value) {
  auto i = linkRoleIndex(value);
  return i ? &kLinkRoles[*i] : nullptr;
}

}  // namespace vantrel::app
