// The revision commands against the real service: a requirement is created, edited and
// switched off through kestrumctl, its history listed, two versions compared line by line,
// and the first version brought back.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "client/kestrumctl_run.h"
#include "support/shared_service.h"

namespace testing_support {
namespace {

namespace bj = boost::json;

// Takes one requirement through versions 1 to 4 with client commands and checks the exit codes,
// the printed text and the JSON answers. run() puts the server arguments in front of a command and
// hands back its result as it is; ok() builds on it for commands that must succeed and returns the
// parsed answer. The order of the steps matters: each write names the version that the write
// before it left, and the listing, the comparisons and the restore count on exactly three versions
// being there.
class RevisionRoundTrip : public SharedServiceTest {
 protected:
  static RunResult run(std::vector<std::string> args, std::string stdinText = "") {
    auto server = serverArgs(port());
    args.insert(args.begin(), server.begin(), server.end());
    return kestrumctl(ClientRun{std::move(args), {}, std::move(stdinText)});
  }
  // A failing command is recorded as a test failure and gives a null value, because its output
  // need not be JSON and parse() throws on bad input. Callers that read members assert is_object()
  // first; at() on a null would throw.
  static bj::value ok(std::vector<std::string> args, std::string stdinText = "") {
    args.push_back("--json");
    const RunResult r = run(args, std::move(stdinText));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? bj::parse(r.out) : bj::value();
  }
};

// Counts only lines closed by a newline: "a\nb" gives just "a", and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != text.npos; pos = nl + 1) {
    out.push_back(text.substr(pos, nl - pos));
  }
  return out;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST_F(RevisionRoundTrip, CreateEditListCompareAndRestore) {
  const bj::value created = ok({"req", "create", "--file", "-", "--request-id", "history-1"},
                               R"({"domain":"SYSTEM","type":"功能/可靠性","name":"时钟同步",)"
                               R"("platforms":["所有"],"tags":["时间"],"description":)"
                               R"("<p>主时钟每秒发送同步报文。</p><p>偏差不超过 1 ms。</p>)"
                               R"(<p>失败时告警。</p><p>告警写入日志。</p>"})");
  ASSERT_TRUE(created.is_object());
  const std::string code(created.at("requirement_code").as_string());
  const std::string id = std::to_string(created.at("id").as_int64());
  // Only name, tags and description are sent. The history row for v2 lists these three changes and
  // nothing else, so fields left out of an update must keep their values.
  ok({"req", "update", code, "--file", "-", "--expected-version", "1"},
     R"({"name":"时钟同步精度","tags":["时间","精度"],"description":)"
     R"("<p>主时钟每秒发送同步报文。</p><p>偏差不超过 0.5 ms，持续监测。</p>)"
     R"(<p>失败时告警。</p><p>告警写入日志。</p>"})");
  ok({"req", "status", code, "--status", "inactive", "--expected-version", "2"});

  // Newest first, each row ending with its summary; the times depend on the run.
  const RunResult history = run({"req", "history", code});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const auto rows = linesOf(history.out);
  // One header, three versions and the total line make five.
  ASSERT_EQ(rows.size(), 5u) << history.out;
  // Eight bytes are two Chinese characters of three bytes each in UTF-8 plus two spaces.
  EXPECT_EQ(rows[0].substr(0, 8), "版本  ");
  const std::pair<std::string, std::string> expected[] = {
      {"v3 ", "状态变更  状态 active→inactive"},
      {"v2 ", "保存      名称; 标签 +1; 默认描述已修改"},
      {"v1 ", "创建      —"},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i + 1].substr(0, 3), expected[i].first) << rows[i + 1];
    EXPECT_TRUE(endsWith(rows[i + 1], expected[i].second)) << rows[i + 1];
  }
  EXPECT_EQ(rows[4], "共 3 条修订，第 1 页，每页 20 条");
  // The page size limits the items but not the total: two of three revisions come back, and total
  // still says 3. This call uses the numeric id where the one before used the code.
  const bj::value listed = ok({"req", "history", id, "--page-size", "2"});
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed.at("total").as_int64(), 3);
  EXPECT_EQ(listed.at("items").as_array().size(), 2u);

  // With one version given, the other side is the latest, here v3.
  const RunResult diff = run({"req", "diff", code, "1"});
  ASSERT_EQ(diff.exitCode, 0) << diff.err;
  EXPECT_EQ(diff.out, "需求 " + id +
                          "：v1 → v3\n"
                          "--- 名称 (v1)\n+++ 名称 (v3)\n-时钟同步\n+时钟同步精度\n"
                          "--- 状态 (v1)\n+++ 状态 (v3)\n-active\n+inactive\n"
                          "--- 标签 (v1)\n+++ 标签 (v3)\n 时间\n+精度\n"
                          "## 默认描述：已修改：内容\n"
                          "--- 默认描述 (v1)\n+++ 默认描述 (v3)\n"
                          "@@ -1,4 +1,4 @@\n"
                          " 主时钟每秒发送同步报文。\n"
                          "-偏差不超过 1 ms。\n"
                          "+偏差不超过 0.5 ms，持续监测。\n"
                          " 失败时告警。\n"
                          " 告警写入日志。\n");
  // From 3 back to 2 only the status differs, so one field is listed.
  const bj::value structured = ok({"req", "diff", id, "3", "2"});
  ASSERT_TRUE(structured.is_object());
  EXPECT_EQ(structured.at("fields").as_array().size(), 1u);

  // Bringing version 1 back makes version 4 read as version 1 did.
  const RunResult stale = run({"req", "restore", code, "1", "--expected-version", "2"});
  EXPECT_EQ(stale.exitCode, 5) << stale.err;
  const RunResult missing = run({"req", "restore", code, "99", "--expected-version", "3"});
  EXPECT_EQ(missing.exitCode, 4) << missing.err;
  const RunResult restored =
      run({"req", "restore", code, "1", "--expected-version", "3", "--json"});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  const bj::value answer = bj::parse(restored.out);
  EXPECT_EQ(answer.at("version").as_int64(), 4);
  EXPECT_EQ(answer.at("restored_from").as_int64(), 1);

  const bj::value first = ok({"req", "get", code, "--revision", "1"});
  const bj::value now = ok({"req", "get", id});
  ASSERT_TRUE(first.is_object() && now.is_object());
  EXPECT_EQ(first.at("version").as_int64(), 1);
  EXPECT_EQ(now.at("version").as_int64(), 4);
  // The version numbers differ by design (1 and 4), so only the content is compared.
  for (const char* key : {"name", "status", "tags", "sections", "platform_scope", "documents"}) {
    EXPECT_EQ(now.at(key), first.at(key)) << key;
  }
  const RunResult same = run({"req", "diff", code, "1", "4"});
  EXPECT_EQ(same.out, "需求 " + id + "：v1 → v4\n无差异\n");
  // Newest comes first, so a page of one row holds just the restore.
  const RunResult latest = run({"req", "history", code, "--page-size", "1"});
  EXPECT_NE(latest.out.find("恢复自版本 1"), std::string::npos) << latest.out;
}

}  // namespace
}  // namespace testing_support
