// This build has no host service manager support yet: every question is answered with
// `ErrUnsupported`, so the status view reports upgrades as unsupported and an installer that
// might still be running is never taken for finished.
#include "update/errors.h"
#include "update/service.h"

namespace vantrel::update {

namespace {

class UnavailablePlatform : public Service {
 public:
  Result<bool> Installing(const Stop&, const std::string&) override { return unsupportedError(); }
  Status Launch(const Stop&, const std::string&, const std::string&, const std::string&) override {
    return unsupportedError();
  }
  Result<std::string> Listen(const Stop&) override { return unsupportedError(); }
  Status Managed(const Stop&, pid_t, const std::string&) override { return unsupportedError(); }
};

}  // namespace

std::unique_ptr<Service> makePlatform(const std::string&) {
  return std::make_unique<UnavailablePlatform>();
}

}  // namespace vantrel::update
