// The trace-link commands against the real service: a derivation and a verification made by
// code, a cycle and a repeat refused, an upstream change making the link suspect in the table,
// the tree, the list filter and the summary, and the confirmation clearing it.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "client/kestrumctl_run.h"
#include "support/shared_service.h"

namespace testing_support {
namespace {

namespace bj = boost::json;

// Two ways to run a command against the shared service: run returns the raw result for checking
// text and refusals, while ok expects success and returns the parsed JSON.
class LinkServiceCommands : public SharedServiceTest {
 protected:
  // The server option goes in front of the command's own arguments, so test cases list only the
  // command itself.
  static RunResult run(std::vector<std::string> args) {
    auto server = serverArgs(port());
    args.insert(args.begin(), server.begin(), server.end());
    return kestrumctl(ClientRun{std::move(args)});
  }
  // A failed command is reported here and yields a null value. Callers that go on to read members
  // check is_object first where a failure would otherwise be hard to place.
  static bj::value ok(std::vector<std::string> args, std::string stdinText = "") {
    args.push_back("--json");
    auto server = serverArgs(port());
    args.insert(args.begin(), server.begin(), server.end());
    const RunResult r = kestrumctl(ClientRun{std::move(args), {}, std::move(stdinText)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? bj::parse(r.out) : bj::value();
  }
  // A new requirement's code.
  static std::string create(const std::string& name) {
    // The body arrives on standard input through "--file -". The name doubles as request id, so
    // each requirement needs a name of its own, and it is pasted into the JSON unescaped, so it
    // must not contain quotes.
    const bj::value created = ok({"req", "create", "--file", "-", "--request-id", name},
                                 R"({"domain":"SYSTEM","type":"功能/可靠性","name":")" + name +
                                     R"(","description":"<p>x</p>"})");
    return created.is_object() ? std::string(created.at("requirement_code").as_string()) : "";
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

// The steps build on one another: system derives from customer, and test verifies system. The
// exact totals further down hold only if these three are the only requirements in the service.
TEST_F(LinkServiceCommands, LinkMarkSuspectConfirmAndRemove) {
  const std::string customer = create("客户对时");
  const std::string system = create("系统对时");
  const std::string test = create("对时测试");
  ASSERT_FALSE(customer.empty() || system.empty() || test.empty());

  const bj::value derived =
      ok({"req", "link", "add", system, "--role", "derives", "--to", customer});
  ASSERT_TRUE(derived.is_object());
  EXPECT_EQ(derived.at("direction").as_string(), "outgoing");
  EXPECT_EQ(derived.at("other").at("requirement_code").as_string(), customer);
  EXPECT_EQ(derived.at("suspect").as_bool(), false);
  // Kept as text because the review and the removal at the end pass it as an argument.
  const std::string link = std::to_string(derived.at("id").as_int64());
  ok({"req", "link", "add", test, "--role", "verifies", "--to", system});

  struct Refusal {
    std::vector<std::string> args;
    int exit;
    std::string message;
  } refusals[] = {
      {{"req", "link", "add", customer, "--role", "derives", "--to", test},
       4,
       "追溯关系不能形成循环"},
      {{"req", "link", "add", system, "--role", "derives", "--to", customer}, 5, "追溯关系已存在"},
      {{"req", "link", "add", system, "--role", "relates", "--to", system}, 4, "不能关联需求自身"},
      {{"req", "link", "add", system, "--role", "relates", "--to", "999999"},
       4,
       "关联的需求不存在"},
  };
  // The first refusal closes a loop across roles: test verifies system and system derives from
  // customer, so customer cannot derive from test.
  for (const auto& r : refusals) {
    const RunResult result = run(r.args);
    EXPECT_EQ(result.exitCode, r.exit) << r.message << ": " << result.err;
    EXPECT_EQ(result.err, "错误：" + r.message + "\n");
  }

  // A new upstream version makes the derivation suspect wherever it shows.
  ok({"req", "update", customer, "--file", "-", "--expected-version", "1"},
     R"({"name":"客户对时精度"})");
  const RunResult links = run({"req", "links", system});
  ASSERT_EQ(links.exitCode, 0) << links.err;
  EXPECT_TRUE(contains(links.out, "派生自  " + customer + "  客户对时精度")) << links.out;
  // The link was confirmed when customer stood at version 1, and the update raised it to 2.
  EXPECT_TRUE(contains(links.out, "可疑  v1 / v2")) << links.out;
  EXPECT_TRUE(contains(links.out, "被验证  " + test)) << links.out;
  EXPECT_TRUE(contains(links.out, "共 2 条追溯关系，其中可疑 1 条")) << links.out;

  const RunResult tree = run({"req", "trace", customer});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  // Only system is marked: its own upstream changed, whereas the verification below it was made
  // against system, which did not change. No --depth was given, and the expected depth is then 3.
  EXPECT_EQ(tree.out, customer + " 客户对时精度（下游 2）\n" + "└─ 派生自 " + system +
                          " 系统对时（可疑）（下游 1）\n" + "   └─ 验证 " + test + " 对时测试\n" +
                          "共 3 个节点（下游，深度 3）\n");
  const RunResult up = run({"req", "trace", test, "--up", "--depth", "1"});
  // Depth 1 stops at system, so customer, one step further up, is neither shown nor counted.
  EXPECT_EQ(up.out, test + " 对时测试（上游 1）\n" + "└─ 被验证 " + system + " 系统对时\n" +
                        "共 2 个节点（上游，深度 1）\n");

  const bj::value suspect = ok({"req", "list", "--suspect"});
  ASSERT_TRUE(suspect.is_object());
  ASSERT_EQ(suspect.at("total").as_int64(), 1);
  EXPECT_EQ(suspect.at("items").at(0).at("requirement_code").as_string(), system);
  const bj::value unverified = ok({"req", "list", "--linked", "unverified", "--all"});
  // Customer and test remain, since system is the only one with a verification pointing at it.
  EXPECT_EQ(unverified.at("total").as_int64(), 2);
  TempDir dir;
  const RunResult exported =
      run({"req", "export", "--suspect", "--output", dir.path() + "/s.xlsx"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  // An xlsx file is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(readFile(dir.path() + "/s.xlsx").substr(0, 2), "PK");
  const bj::value summary = ok({"trace", "summary"});
  EXPECT_EQ(summary.at("suspect").as_int64(), 1);
  // Again customer and test: verifying system does not give test an upstream, only a derivation
  // counts.
  EXPECT_EQ(summary.at("no_upstream").as_int64(), 2);

  // The confirmation clears it; the history of both ends lists the events.
  EXPECT_EQ(ok({"req", "link", "review", system, link}).at("suspect").as_bool(), false);
  EXPECT_EQ(ok({"req", "list", "--suspect"}).at("total").as_int64(), 0);
  const RunResult history = run({"req", "history", customer});
  // Seen from customer the link is incoming, so the label is the passive one and the other end
  // named is system.
  EXPECT_TRUE(contains(history.out, "确认追溯  被派生 " + system + " 系统对时")) << history.out;
  EXPECT_TRUE(contains(history.out, "新增追溯  被派生 " + system + " 系统对时")) << history.out;

  // The link was added from system but is removed through customer; its id is accepted from either
  // end.
  EXPECT_EQ(ok({"req", "link", "rm", customer, link}).at("ok").as_bool(), true);
  const RunResult left = run({"req", "links", customer});
  // The version is still 2, so adding, confirming and removing a link did not raise it; only the
  // update did.
  EXPECT_EQ(left.out, customer + " 客户对时精度 v2\n没有追溯关系\n");
}

}  // namespace
}  // namespace testing_support
