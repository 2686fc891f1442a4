/*
 * Turns a map of canned answers into a running FakeServer, runs kestrumctl against it and lists
 * what arrived. Answers are looked up by method and raw target, query string included, so a
 * request that differs in one parameter gets the 404.
 */
#include "client/fixed_service.h"

#include <utility>

namespace testing_support {

FakeServer fixedService(std::map<std::string, std::string> answers, std::string workbookTarget) {
  // The handler owns its copies, as it outlives this call. FakeServer cannot be copied or moved,
  // so it has to be constructed directly in the return statement.
  return FakeServer([answers = std::move(answers), workbookTarget = std::move(workbookTarget)](
                        const FakeRequest& req, int fd) {
    // Checked before the map and for whatever method.
    if (!workbookTarget.empty() && req.target == workbookTarget) {
      FakeServer::send(fd, FakeServer::response(200, "PK", "application/octet-stream"));
      return;
    }
    auto it = answers.find(req.method + " " + req.target);
    FakeServer::send(fd, it == answers.end()
                             ? FakeServer::response(404, R"({"code":"not_found","message":"x"})")
                             : FakeServer::response(200, it->second));
  });
}

RunResult runAgainst(const FakeServer& server, std::vector<std::string> args) {
  args.insert(args.begin(), {"--server", server.url()});
  return kestrumctl(ClientRun{std::move(args), {"TZ=Asia/Shanghai"}});
}

std::vector<std::string> requestLines(FakeServer& server) {
  std::vector<std::string> seen;
  for (const auto& req : server.requests()) {
    seen.push_back(req.method + " " + req.target + " " + req.body);
  }
  return seen;
}

}  // namespace testing_support
