// A test suite whose tests share one running service, started before the suite's first test.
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

class SharedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startService(); }
  static void TearDownTestSuite() {
    db_.reset();
    service_.reset();
  }
  void SetUp() override { ASSERT_TRUE(service_) << "the service did not start"; }

  // Starts the suite's service; a suite that needs options calls it from its own
  // SetUpTestSuite instead of the default one.
  static void startService(Service::Options options = {}) {
    service_ = Service::start(std::move(options));
  }
  static uint16_t port() { return service_->port(); }
  static Service& service() { return *service_; }
  // The service's database, opened on first use and closed with the suite.
  static TestDb& db() {
    if (!db_) db_ = std::make_unique<TestDb>(service_->dataDir() + "/app.db");
    return *db_;
  }
  // One request below /api/v1.
  static HttpResponse call(const std::string& method, const std::string& path,
                           const std::string& body = "",
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return apiCall(port(), method, path, body, headers);
  }

  static inline std::unique_ptr<Service> service_;
  static inline std::unique_ptr<TestDb> db_;
};

}  // namespace testing_support
