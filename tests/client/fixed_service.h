// A fake service for the commands' tests: fixed JSON answers by "METHOD target", a two-byte
// workbook for one target, and the service's 404 envelope for anything else; kestrumctl run
// against it, and the requests it saw as lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/fake_server.h"
#include "client/kestrumctl_run.h"

namespace testing_support {

FakeServer fixedService(std::map<std::string, std::string> answers,
                        std::string workbookTarget = "");

// kestrumctl against `server`, with the time zone of the expected texts (UTC+8).
RunResult runAgainst(const FakeServer& server, std::vector<std::string> args);

// Every request so far as "METHOD target body".
std::vector<std::string> requestLines(FakeServer& server);

// Each case's `args` ends with exit 2 and its `message` on standard error before anything is
// sent to `server`.
template <class Cases>
void expectRefusedBeforeAnyRequest(FakeServer& server, const Cases& cases) {
  for (const auto& c : cases) {
    const RunResult r = runAgainst(server, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace testing_support
