// The command line as scripts see it: usage, version, option errors, output modes and exit
// codes, without a service (every case here fails or finishes before a request).
#include <gtest/gtest.h>

#include "client/kestrumctl_run.h"

namespace testing_support {
namespace {

// Tests run kestrumctl with a list of arguments and compare the exit code, stdout and stderr it
// leaves. Many cases name a server where no answer is expected, so the exit code also tells how
// far the run got: 2 means the command line was refused first, while an attempted connection would
// end with 3. Error texts are mostly compared whole, so a changed message has to be changed here
// too.
const std::string kUsageStart =
    "kestrumctl：Vantrel命令行客户端\n\n全局选项（可放在子命令之后）：\n";
const std::string kUsageEnd =
    "退出码：0 成功；1 客户端/服务异常；2 参数或输入错误；\n"
    "        3 网络或超时；4 HTTP 请求被拒绝；5 数据冲突。\n";

// The usage is pinned at its start, its end and three lines between, so other lines can change
// without touching this test. The run without arguments is the reference for the other forms.
TEST(CommandLine, HelpFormsPrintTheSameUsageAndSucceed) {
  const RunResult plain = kestrumctl(std::vector<std::string>{});
  ASSERT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out.substr(0, kUsageStart.size()), kUsageStart);
  // Stops the test when the output is shorter than the ending; the subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(plain.out.size(), kUsageEnd.size());
  EXPECT_EQ(plain.out.substr(plain.out.size() - kUsageEnd.size()), kUsageEnd);
  EXPECT_NE(plain.out.find("  --timeout DURATION 默认 KESTRUM_TIMEOUT 或 30s\n"),
            std::string::npos);
  EXPECT_NE(plain.out.find("  server             显示有效服务地址、端口发现来源\n"),
            std::string::npos);
  EXPECT_NE(plain.out.find("           [--page 1] [--page-size 20] [--all]\n"), std::string::npos);
  EXPECT_EQ(plain.err, "");
  // Help wins over whatever else is given: words after it are ignored, and reqs, refused elsewhere
  // as an unknown command, does no harm beside --help=true.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"help", "whatever", "x"},
                                               {"req", "--help"},
                                               {"update", "check", "-h"},
                                               {"--help=true", "reqs"}}) {
    const RunResult r = kestrumctl(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.out, plain.out) << args[0];
  }
}

// The bare word version heeds --json and then prints an object. The --version option wins over the
// command beside it, so the request to the given server is not made and the exit code is 0.
TEST(CommandLine, VersionNeedsNoService) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--version"}, "kestrumctl v0.7.3\n"},
      {{"version"}, "kestrumctl v0.7.3\n"},
      {{"version", "--json"}, "{\"name\":\"kestrumctl\",\"version\":\"0.7.3\"}\n"},
      // With any command, even one that would need the service or refuse its options.
      {{"req", "get", "7", "--all", "--version", "--server", "http://192.0.2.1:1"},
       "kestrumctl v0.7.3\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrumctl(c.args);
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  // "version" with another word is a command the dispatcher does not know.
  const RunResult r = kestrumctl({"version", "x", "--server", "http://127.0.0.1:1"});
  // The message names the first word alone, not the x that made it unknown.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "错误：未知命令：version，请运行 kestrumctl --help\n");
}

// A following word that starts with two dashes is not taken as a value, so --keyword --all lacks
// one; a single dash is taken, so -5s gets as far as the timeout check. A timeout needs a unit and
// must be above zero: 30 and 0 are both refused. A blank --server counts as empty, not as a
// malformed URL.
TEST(CommandLine, RefusedCommandLinesExitTwoWithTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "未知选项：-x"},
      {{"health", "-"}, "未知选项：-"},
      {{"-help"}, "未知选项：-help"},
      {{"--bogus"}, "未知选项：--bogus"},
      {{"--json=maybe", "health"}, "布尔选项值不正确：--json=maybe"},
      {{"tags", "list", "--keyword", "--all"}, "--keyword 缺少值"},
      {{"tags", "list", "--keyword"}, "--keyword 缺少值"},
      {{"tags", "list", "--keyword", "--"}, "--keyword 缺少值"},
      {{"health", "--all", "--server", "http://127.0.0.1:1"}, "此命令不支持 --all"},
      {{"health", "--file", "x", "--server", "http://127.0.0.1:1"}, "此命令不支持 --file"},
      {{"tags", "list", "--keyword", "a", "--keyword", "b", "--server", "http://127.0.0.1:1"},
       "选项不能重复：--keyword"},
      {{"reqs", "--server", "http://127.0.0.1:1"}, "未知命令：reqs，请运行 kestrumctl --help"},
      {{"health", "--server", "ftp://127.0.0.1:1"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      {{"health", "--server", "http://user:pw@127.0.0.1:1"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      {{"health", "--server", "http://127.0.0.1:1/?a=b"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      {{"health", "--server", "http://127.0.0.1:1/#top"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      {{"health", "--server", "127.0.0.1:8080"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      // The URL is checked before the timeout.
      {{"health", "--server", "ftp://x", "--timeout", "0"},
       "服务地址必须是 http/https URL，不包含凭据、查询参数或片段"},
      {{"health", "--server", "http://127.0.0.1:1", "--timeout", "0"},
       "超时应为正时间，例如 30s 或 500ms"},
      {{"health", "--server", "http://127.0.0.1:1", "--timeout", "30"},
       "超时应为正时间，例如 30s 或 500ms"},
      {{"health", "--server", "http://127.0.0.1:1", "--timeout", "-5s"},
       "超时应为正时间，例如 30s 或 500ms"},
      {{"health", "--server", "http://127.0.0.1:1", "--timeout", "1x"},
       "超时应为正时间，例如 30s 或 500ms"},
      {{"health", "--server="}, "--server 不能为空"},
      {{"health", "--server", "  "}, "--server 不能为空"},
      {{"health", "--port", "0"}, "--port 应为 1 至 65535 之间的端口"},
      {{"health", "--port", "65536"}, "--port 应为 1 至 65535 之间的端口"},
      {{"health", "--port", "80x"}, "--port 应为 1 至 65535 之间的端口"},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrumctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.message;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n");
    // Refusals leave stdout empty, so a script reading it does not take an error for data.
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandLine, ErrorObjectFollowsTheOutputMode) {
  const std::string object =
      "{\"exit_code\":2,\"code\":\"arguments\",\"message\":\"未知选项：--bogus\"}\n";
  struct Case {
    std::vector<std::string> args;
    // Whether the error is expected as a JSON object. When parsing fails, the raw words decide,
    // including those after the bad option and after a bare --. A later --json=false turns the
    // object off again, and --json=1 is not recognised here although it works once the line
    // parses.
    bool json;
  } cases[] = {
      // A command line that does not parse: only the three exact forms count.
      {{"--bogus", "--json"}, true},
      {{"--json=true", "--bogus"}, true},
      {{"--json", "--bogus", "--json=false"}, false},
      {{"--json=1", "--bogus"}, false},
      {{"--bogus", "--", "--json"}, true},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrumctl(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.json ? object : "错误：未知选项：--bogus\n") << c.args[0];
  }
  // A command line that parses: --json anywhere, in any boolean spelling, and HTML-safe texts.
  const RunResult r = kestrumctl({"tags", "list", "--json=1", "--server", "http://127.0.0.1:1",
                                  "--keyword", "x", "--namespace", "<a&b>"});
  // The refused namespace is not echoed in this message; the unknown command below is, and shows
  // the escaping.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "{\"exit_code\":2,\"code\":\"arguments\",\"message\":\"请选择标签类别：--namespace "
            "requirement 或 section\"}\n");
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one;
  // joined, it would be a single character out of range.
  const RunResult html =
      kestrumctl({"\x3c"
                  "b\x3e&",
                  "--json", "--server", "http://127.0.0.1:1"});
  EXPECT_EQ(
      html.err,
      "{\"exit_code\":2,\"code\":\"arguments\",\"message\":\"未知命令：\\u003cb\\u003e\\u0026，"
      "请运行 kestrumctl --help\"}\n");
}

TEST(CommandLine, NetworkFailureExitsThree) {
  const uint16_t port = freePort();
  const RunResult r = kestrumctl({"health", "--json", "--server",
                                  "http://127.0.0.1:" + std::to_string(port), "--timeout", "5s"});
  EXPECT_EQ(r.exitCode, 3);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message depends on the system and is left open. No http_status may appear, since
  // no HTTP answer came.
  EXPECT_EQ(r.err.rfind("{\"exit_code\":3,\"code\":\"network\",\"message\":", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("http_status"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

// A wrong number of words gives the usage, while a wrong word in the right place is usually named.
// For config import the flags are checked before the file is opened: p.json is not created here,
// yet its cases get messages about --preview, --apply and --revision. An empty --revision= still
// counts as given. For doc download, --output - is refused just like a missing --output.
TEST(CommandLine, SubcommandShapesGiveTheirUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dict"}, "用法：kestrumctl dict list domains|platforms|models|types"},
      {{"dict", "list"}, "用法：kestrumctl dict list domains|platforms|models|types"},
      {{"dict", "show", "types"}, "用法：kestrumctl dict list domains|platforms|models|types"},
      {{"dict", "list", "domain"}, "未知字典：domain"},
      {{"tags", "list", "x"},
       "用法：kestrumctl tags list --namespace requirement|section [--keyword TEXT]"},
      {{"tags", "list"}, "请选择标签类别：--namespace requirement 或 section"},
      {{"schema", "x"}, "用法：kestrumctl schema [--output FILE]"},
      {{"server", "x"}, "用法：kestrumctl server"},
      {{"health", "x"}, "用法：kestrumctl health"},
      {{"config"}, "用法：kestrumctl config schema|export|import，请使用 --help"},
      {{"config", "export", "x"}, "用法：kestrumctl config schema|export|import，请使用 --help"},
      {{"config", "dump"}, "未知 config 子命令：dump"},
      {{"config", "import", "--file", "p.json", "--preview", "--apply"},
       "--preview 和 --apply 不能同时指定"},
      {{"config", "import", "--file", "p.json", "--apply"},
       "确认导入需要 --revision，取自同一配置文件的预览结果"},
      {{"config", "import", "--file", "p.json", "--revision="}, "--revision 仅用于 --apply"},
      {{"config", "import"}, "需要 --file FILE，或 --file - 从标准输入读取 JSON"},
      {{"config", "import", "--file", "/nonexistent/p.json"},
       "open /nonexistent/p.json: No such file or directory"},
      {{"doc"}, "用法：kestrumctl doc upload|download"},
      {{"doc", "send"}, "未知 doc 子命令：send"},
      {{"doc", "upload", "x"}, "用法：kestrumctl doc upload --file FILE"},
      {{"doc", "upload", "--file", "-"}, "上传文档需要 --file FILE，不支持标准输入"},
      {{"doc", "upload"}, "上传文档需要 --file FILE，不支持标准输入"},
      {{"doc", "upload", "--file", "/"}, "只能上传普通文件"},
      {{"doc", "download"}, "用法：kestrumctl doc download ID --output FILE"},
      {{"doc", "download", "abc", "--output", "x"}, "文档 ID 应为正整数"},
      {{"doc", "download", "0", "--output", "x"}, "文档 ID 应为正整数"},
      {{"doc", "download", "5"}, "二进制下载必须指定 --output FILE，以保持 stdout 可解析"},
      {{"doc", "download", "5", "--output", "-"},
       "二进制下载必须指定 --output FILE，以保持 stdout 可解析"},
  };
  // Nothing listens on the server given: every case must fail before a request.
  const std::string server = "http://127.0.0.1:" + std::to_string(freePort());
  for (const auto& c : cases) {
    // The case is const, so a copy takes the server. Added last, it also shows that --server may
    // follow the subcommand's own words.
    auto args = c.args;
    args.insert(args.end(), {"--server", server});
    const RunResult r = kestrumctl(args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n");
  }
}

}  // namespace
}  // namespace testing_support
