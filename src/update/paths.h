// Names in the updates directory and lexical path helpers shared by the service and the client.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::update {

inline constexpr std::string_view kUpdatesDirName = "updates";
inline constexpr std::string_view kProgramName = "varnholt";
inline constexpr std::string_view kJournalName = "state.json";
inline constexpr std::string_view kUpdateLogName = "update.log";
inline constexpr std::string_view kUpdateLockName = "update.lock";
inline constexpr std::string_view kControlLockName = "control.lock";
inline constexpr std::string_view kControlSocketName = "control.sock";
inline constexpr std::string_view kInstallerLogName = "installer.log";
inline constexpr std::string_view kResultName = "result";

// The shortest path naming the same file by lexical processing alone: repeated slashes, "."
// and resolvable ".." removed, no trailing slash; "" becomes ".".
std::string cleanPath(std::string_view path);
// `dir` and `name` joined by one slash and cleaned.
std::string joinPath(std::string_view dir, std::string_view name);
// Everything but the last element, cleaned ("." when there is no slash).
std::string dirName(std::string_view path);
// The last element ("." for an empty path, "/" for the root).
std::string baseName(std::string_view path);

}  // namespace vantrel::update
