// A suite whose tests run kestrumctl against one real service of their own, with the helpers
// such tests share: a run, a run that must succeed read as JSON, and a new requirement.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "client/kestrumctl_run.h"
#include "support/shared_service.h"

namespace testing_support {

class ClientServiceTest : public SharedServiceTest {
 protected:
  // Times print in UTC.
  static RunResult run(std::vector<std::string> args, std::string stdinText = "") {
    auto server = serverArgs(port());
    args.insert(args.begin(), server.begin(), server.end());
    return kestrumctl(ClientRun{std::move(args), {"TZ=UTC"}, std::move(stdinText)});
  }
  // A command that must succeed, run with --json; its output parsed.
  static boost::json::value ok(std::vector<std::string> args, std::string stdinText = "") {
    args.push_back("--json");
    const RunResult r = run(std::move(args), std::move(stdinText));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? boost::json::parse(r.out) : boost::json::value();
  }
  // A new active requirement of the SYSTEM domain named `name`; its code, "" on failure.
  static std::string createRequirement(const std::string& name) {
    const boost::json::value created = ok({"req", "create", "--file", "-", "--request-id", name},
                                          R"({"domain":"SYSTEM","type":"功能/可靠性","name":")" +
                                              name + R"(","description":"<p>x</p>"})");
    return created.is_object() ? std::string(created.at("requirement_code").as_string()) : "";
  }
};

}  // namespace testing_support
