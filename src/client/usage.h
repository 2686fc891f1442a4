// The usage text printed by help, and the program's name and version.
#pragma once

#include <string_view>

#include "base/version.h"

namespace vantrel::client {

inline constexpr std::string_view kProgramName = "kestrumctl";
inline constexpr std::string_view kClientVersion = VANTREL_VERSION;

// Every line, the last included, ends with a newline.
std::string_view usageText();

}  // namespace vantrel::client
