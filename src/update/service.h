// The host's service manager as the update manager sees it: whether this process runs as the
// installed service, where it listens, and the installer units it starts.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "base/stop.h"

namespace vantrel::update {

class Service {
 public:
  virtual ~Service() = default;
  // Whether the installer unit of operation `id` is still present.
  virtual Result<bool> Installing(const Stop& stop, const std::string& id) = 0;
  // Starts the installer for the package at `packagePath`.
  virtual Status Launch(const Stop& stop, const std::string& packagePath, const std::string& id,
                        const std::string& listen) = 0;
  // The listen address configured for the service unit.
  virtual Result<std::string> Listen(const Stop& stop) = 0;
  // Succeeds only when the service unit runs process `pid` from `programPath`.
  virtual Status Managed(const Stop& stop, pid_t pid, const std::string& programPath) = 0;
};

// The host service manager of this build for the service program at `programPath`.
std::unique_ptr<Service> makePlatform(const std::string& programPath);

}  // namespace vantrel::update
