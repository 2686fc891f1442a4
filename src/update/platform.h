// The host service manager on systemd's per-user manager: the service runs as the user unit
// "kestrum.service" and the installer as a transient unit "kestrum-update-<operation ID>".
// Every systemd command goes through the command runner.
#pragma once

#include <string>

#include "update/command_runner.h"
#include "update/service.h"

namespace vantrel::update {

inline constexpr std::string_view kServiceUnit = "kestrum.service";
inline constexpr std::string_view kInstallerUnitPrefix = "kestrum-update-";
inline constexpr std::string_view kWrapperName = "install.sh";

class Platform : public Service {
 public:
  // `target`: the service program, "varnholt" in the install directory.
  Platform(std::string target, CommandRunner run);

  Result<bool> Installing(const Stop& stop, const std::string& id) override;
  Status Launch(const Stop& stop, const std::string& packagePath, const std::string& id,
                const std::string& listen) override;
  Result<std::string> Listen(const Stop& stop) override;
  Status Managed(const Stop& stop, pid_t pid, const std::string& programPath) override;

  // The unit's ExecStart property, trimmed.
  Result<std::string> execStart(const Stop& stop);
  // The unit's main process ID (0 when it is not running).
  Result<int64_t> mainPID(const Stop& stop);

 private:
  Result<std::string> show(const Stop& stop, std::string_view property);

  std::string target;
  CommandRunner run;
};

}  // namespace vantrel::update
