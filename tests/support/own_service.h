// A test that runs a service of its own, started before the test on a fresh data directory
// that lives as long as the test, so that the test may stop and start it again on the same data.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/api_call.h"
#include "support/process.h"
#include "support/test_db.h"

namespace testing_support {

class OwnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { startService(); }

  // Starts the service on this test's data directory.
  void startService(Service::Options options = {}) {
    options.dataDir = dir_.path();
    service_ = Service::start(std::move(options));
    ASSERT_TRUE(service_) << "the service did not start";
  }
  // Stops the service and starts it again on the same data.
  void restart() {
    ASSERT_EQ(service_->stop(), 0);
    startService();
  }
  uint16_t port() const { return service_->port(); }
  const std::string& dataDir() const { return dir_.path(); }
  // The service's database, opened on first use; it stays open across restarts.
  TestDb& db() {
    if (!db_) db_ = std::make_unique<TestDb>(dir_.path() + "/app.db");
    return *db_;
  }
  // One request below /api/v1.
  HttpResponse call(const std::string& method, const std::string& path,
                    const std::string& body = "",
                    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return apiCall(port(), method, path, body, headers);
  }

  TempDir dir_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<TestDb> db_;
};

}  // namespace testing_support
