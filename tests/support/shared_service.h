// A test suite whose tests share one running service, started before the suite's first test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/process.h"

namespace testing_support {

class SharedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = Service::start(); }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override { ASSERT_TRUE(service_) << "the service did not start"; }
  static uint16_t port() { return service_->port(); }
  static Service& service() { return *service_; }

  static inline std::unique_ptr<Service> service_;
};

}  // namespace testing_support
