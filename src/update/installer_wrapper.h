// The installer wrapper "install.sh": runs the installer package with bash, appends its output
// to "installer.log" and records its exit status in "result" (via "result.tmp", so a reader
// never sees half a number), also when it is stopped by SIGINT (130) or SIGTERM (143).
// Called as: bash install.sh RESULT_DIR PACKAGE [OPTIONS...]
#pragma once

#include <string_view>

namespace vantrel::update {

std::string_view installerWrapper();

}  // namespace vantrel::update
