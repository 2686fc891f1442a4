// The call layer against a fake server: what is sent, refusals, limits, broken answers, and
// downloads that never leave a partial file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "client/fake_server.h"
#include "client/kestrumctl_run.h"

// POSIX leaves this declaration to the program; posix_spawn below passes the environment on
// through it.
extern char** environ;

namespace testing_support {
namespace {

constexpr size_t kMiB = 1 << 20;

// The generous timeout ends a hanging client without disturbing the slower cases. Tests about the
// timeout itself build their arguments without this helper, since the option would override what
// they try out.
std::vector<std::string> withServer(std::vector<std::string> args, const FakeServer& server) {
  args.insert(args.end(), {"--server", server.url(), "--timeout", "20s"});
  return args;
}

// Files in `dir`, by name.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  // A directory is iterated in no particular order, so the names are sorted for comparison.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HttpLayer, SendsTheFixedHeadersAndThePathUnderTheBase) {
  FakeServer server([](const FakeRequest&, int fd) {
    FakeServer::send(fd, FakeServer::response(200, R"({"status":"ok"})"));
  });
  // An upper-case scheme, a path and a trailing slash: requests go below that path.
  const RunResult r = kestrumctl(
      {"health", "--server", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/base/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without --json the answer is laid out with two blanks per level.
  EXPECT_EQ(r.out, "{\n  \"status\": \"ok\"\n}\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The trailing slash of the base and the leading one of the path are joined into one.
  EXPECT_EQ(requests[0].target, "/base/api/v1/health");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "kestrumctl");
  // A GET without a body has no content to describe.
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
  EXPECT_FALSE(requests[0].hasHeader("Expect"));
}

// The status decides the exit code: 404 and 422 give 4, 409 gives 5, and the 302 and 5xx rows give
// 1. Code and message come from the body where it has them, each on its own: a body with only a
// message keeps it and gets the code "http". With an unusable body the message names the status.
TEST(HttpLayer, RefusalsKeepTheServiceCodeOrFallBackToTheStatus) {
  struct Case {
    std::string response;
    int exit;
    std::string error;  // the JSON error object
  } cases[] = {
      {FakeServer::response(404, R"({"code":"not_found","message":"记录不存在"})"), 4,
       R"({"exit_code":4,"code":"not_found","message":"记录不存在","http_status":404})"},
      // Values for exit_code or http_status in the body are not taken.
      {FakeServer::response(409,
                            R"({"code":"conflict","message":"x","exit_code":0,"http_status":1})"),
       5, R"({"exit_code":5,"code":"conflict","message":"x","http_status":409})"},
      {FakeServer::response(500, R"({"code":"internal","message":"操作失败"})"), 1,
       R"({"exit_code":1,"code":"internal","message":"操作失败","http_status":500})"},
      {FakeServer::response(502, "<html><body>Bad Gateway</body></html>", "text/html"), 1,
       R"({"exit_code":1,"code":"http","message":"服务返回 HTTP 502","http_status":502})"},
      {FakeServer::response(422, R"({"message":"only a message"})"), 4,
       R"({"exit_code":4,"code":"http","message":"only a message","http_status":422})"},
      // A redirect is not followed: it is a refusal like any other.
      {FakeServer::response(302, "", "text/plain", "Location: /elsewhere\r\n"), 1,
       R"({"exit_code":1,"code":"http","message":"服务返回 HTTP 302","http_status":302})"},
      // A refusal body larger than the part that is read.
      {FakeServer::response(503, std::string(3 * kMiB, ' ') + "{}"), 1,
       R"({"exit_code":1,"code":"http","message":"服务返回 HTTP 503","http_status":503})"},
  };
  for (const auto& c : cases) {
    // The handler refers to the row directly. That works because the server is destroyed, and its
    // thread joined, before the loop moves on.
    FakeServer server([&](const FakeRequest&, int fd) { FakeServer::send(fd, c.response); });
    const RunResult r = kestrumctl(withServer({"health", "--json"}, server));
    EXPECT_EQ(r.exitCode, c.exit) << c.error;
    EXPECT_EQ(r.err, c.error + "\n");
    EXPECT_EQ(r.out, "");
    // One request only: the client neither repeats a refused call nor follows the redirect.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

// The limit is inclusive: 64 MiB pass and one byte more is refused. Below it the body has to be
// exactly one JSON value, so an empty body and two values in a row fail too.
TEST(HttpLayer, JsonAnswersAreBoundedAndChecked) {
  // A JSON string of exactly `size` bytes, quotes included.
  auto jsonOfSize = [](size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; };
  struct Case {
    std::string body;
    int exit;
    // Only the beginning is compared, because the parser's own detail follows the fixed text. For
    // accepted bodies it is empty and matches whatever was printed.
    std::string errorStart;
  } cases[] = {
      {jsonOfSize(64 * kMiB), 0, ""},
      {jsonOfSize(64 * kMiB + 1), 1, "错误：JSON 响应超过 64 MiB，请缩小查询范围\n"},
      {"", 1, "错误：服务返回无效 JSON："},
      {"{\"status\":", 1, "错误：服务返回无效 JSON："},
      {"{} {}", 1, "错误：服务返回无效 JSON："},
      {"<html></html>", 1, "错误：服务返回无效 JSON："},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const FakeRequest&, int fd) {
      FakeServer::send(fd, FakeServer::response(200, c.body));
    });
    const RunResult r = kestrumctl(withServer({"health", "--json=false"}, server));
    // The size identifies the row; printing the body could mean 64 MiB of output.
    EXPECT_EQ(r.exitCode, c.exit) << c.body.size();
    EXPECT_EQ(r.err.substr(0, c.errorStart.size()), c.errorStart);
    if (c.exit == 0) {
      EXPECT_EQ(r.out.size(), c.body.size() + 1);  // a string is laid out as it is
      // Compared inside EXPECT_TRUE so that a failure does not print both 64 MiB strings, as
      // EXPECT_EQ would.
      EXPECT_TRUE(r.out == c.body + "\n");
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(HttpLayer, PrintingKeepsOrderEscapesAndNumbersOfTheAnswer) {
  // Deeper than common parsers nest by default, numbers no double holds, keys out of order,
  // escapes and HTML characters.
  std::string deep;
  // 100 arrays inside each other, with nothing in the innermost one.
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  const std::string body =
      "{\"z\":1e400,\"a\":[],\"m\":{},\"s\":\"\\u003c<&\\n\\u00e9\",\"big\":"
      "123456789012345678901234567890,\"d\":" +
      deep + "}";
  FakeServer server(
      [&](const FakeRequest&, int fd) { FakeServer::send(fd, FakeServer::response(200, body)); });
  const RunResult compact = kestrumctl(withServer({"health", "--json"}, server));
  ASSERT_EQ(compact.exitCode, 0) << compact.err;
  EXPECT_EQ(compact.out, body + "\n");
  const RunResult indented = kestrumctl(withServer({"health"}, server));
  ASSERT_EQ(indented.exitCode, 0) << indented.err;
  // The first 128 bytes end at the third bracket of the nested arrays, which is enough to show the
  // indentation growing by two. Empty arrays and objects stay on one line.
  EXPECT_EQ(indented.out.substr(0, 128),
            "{\n  \"z\": 1e400,\n  \"a\": [],\n  \"m\": {},\n  \"s\": \"\\u003c<&\\n\\u00e9\",\n  "
            "\"big\": "
            "123456789012345678901234567890,\n  \"d\": [\n    [\n      [");
}

// The head promises 1000 bytes and ten arrive before the connection closes. The same fragment with
// a matching length is invalid JSON and exit 1; here the transfer itself failed, which is exit 3
// and has to be reported in preference to the syntax.
TEST(HttpLayer, ABodyThatBreaksOffIsANetworkFailure) {
  FakeServer server([](const FakeRequest&, int fd) {
    FakeServer::send(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                     "1000\r\n\r\n{\"status\":");
  });
  const RunResult r = kestrumctl(withServer({"health", "--json"}, server));
  EXPECT_EQ(r.exitCode, 3);
  // Only the code is checked, as the rest of the message depends on the network layer.
  EXPECT_NE(r.err.find("\"code\":\"network\""), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Head and first byte arrive at once and the last byte only after three seconds. A limit that
// covered just connecting or the wait for the head would let this run succeed.
TEST(HttpLayer, TheTimeoutBoundsTheWholeRequest) {
  FakeServer server([](const FakeRequest&, int fd) {
    FakeServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    FakeServer::send(fd, "}");
  });
  const RunResult r = kestrumctl({"health", "--server", server.url(), "--timeout", "300ms"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out, "");
  // KESTRUM_TIMEOUT is read when the option is absent.
  const RunResult env = kestrumctl({"health", "--server", server.url()}, {"KESTRUM_TIMEOUT=250us"});
  // 250 microseconds are over long before an answer can arrive. The server handles one connection
  // at a time and may even still be sleeping in the first handler.
  EXPECT_EQ(env.exitCode, 3) << env.err;
}

TEST(HttpLayer, LoopbackNeverGoesThroughTheEnvironmentsProxy) {
  FakeServer server([](const FakeRequest&, int fd) {
    FakeServer::send(fd, FakeServer::response(200, R"({"status":"ok"})"));
  });
  // Nothing may listen on this port, so that a request sent through the proxy by mistake fails
  // visibly.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(freePort());
  for (const std::string& host : {"127.0.0.1", "localhost"}) {
    const RunResult r = kestrumctl(
        {"health", "--server", "http://" + host + ":" + std::to_string(server.port())},
        {"HTTP_PROXY=" + deadProxy, "http_proxy=" + deadProxy, "ALL_PROXY=" + deadProxy});
    EXPECT_EQ(r.exitCode, 0) << host << " " << r.err;
  }
  // Other hosts do use it (HTTP_PROXY in upper case too).
  FakeServer proxy([](const FakeRequest&, int fd) {
    FakeServer::send(fd, FakeServer::response(200, R"({"via":"proxy"})"));
  });
  // Names under .invalid never resolve, so an answer can only have come through the proxy.
  const RunResult viaProxy =
      kestrumctl({"health", "--json", "--server", "http://service.invalid:8080"},
                 {"HTTP_PROXY=" + proxy.url()});
  EXPECT_EQ(viaProxy.exitCode, 0) << viaProxy.err;
  EXPECT_EQ(viaProxy.out, "{\"via\":\"proxy\"}\n");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy receives the full URL as the target, where a server would get just the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://service.invalid:8080/api/v1/health");
  // NO_PROXY still applies to the other hosts.
  const RunResult bypass = kestrumctl({"health", "--server", "http://service.invalid:8080"},
                                      {"HTTP_PROXY=" + proxy.url(), "NO_PROXY=.invalid"});
  // The client now tries the host directly and fails on its name. The proxy's count stays at one,
  // which shows that it was not asked again.
  EXPECT_EQ(bypass.exitCode, 3);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// A download goes to a temporary file first and takes the output's name only when it is complete.
// The directory is listed after each failure to catch a leftover under either name.
TEST(HttpLayer, DownloadsLeaveNoPartialFile) {
  TempDir dir;
  const std::string output = dir.path() + "/doc.bin";
  struct Case {
    std::string name;
    std::string response;
    // A transfer that is cut short gives 3, a refusal by the service gives 4. The chunked row
    // sends its 4096 bytes (hexadecimal 1000) in full but never the closing chunk, so only the
    // missing end shows that it is incomplete.
    int exit;
  } cases[] = {
      {"broken off", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'),
       3},
      {"refused", FakeServer::response(404, R"({"code":"not_found","message":"文档不存在"})"), 4},
      {"chunked broken off",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'y'), 3},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const FakeRequest&, int fd) { FakeServer::send(fd, c.response); });
    const RunResult r =
        kestrumctl(withServer({"doc", "download", "7", "--output", output}, server));
    EXPECT_EQ(r.exitCode, c.exit) << c.name << r.err;
    EXPECT_TRUE(listing(dir.path()).empty()) << c.name;
    EXPECT_EQ(r.out, "");
  }
  // A file already at the output path stays as it was.
  std::ofstream(output) << "before";
  // Repeats the first row, now with a file in place: a failed download must not truncate or remove
  // what the user already has.
  FakeServer broken([&](const FakeRequest&, int fd) { FakeServer::send(fd, cases[0].response); });
  EXPECT_EQ(kestrumctl(withServer({"doc", "download", "7", "--output", output}, broken)).exitCode,
            3);
  EXPECT_EQ(readFile(output), "before");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.bin"});

  // A complete answer replaces it, with mode 0600, and nothing else is left.
  FakeServer good([](const FakeRequest& req, int fd) {
    // Runs on the server's thread. The "+7" given below is read as a number, so the path contains
    // a plain 7.
    EXPECT_EQ(req.target, "/api/v1/documents/7/download");
    FakeServer::send(fd, FakeServer::response(200, "new bytes", "application/octet-stream"));
  });
  const RunResult r = kestrumctl(withServer({"doc", "download", "+7", "--output", output}, good));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // "new bytes" is nine bytes long, and the path is printed as it was given.
  EXPECT_EQ(r.out, "{\n  \"bytes\": 9,\n  \"path\": \"" + output + "\"\n}\n");
  EXPECT_EQ(readFile(output), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.bin"});
}

// The program is spawned by hand here, because the test has to signal it while it is still
// running.
TEST(HttpLayer, AnInterruptedDownloadExitsThreeAndLeavesNothing) {
  // Both flags cross between the server's thread and the test. `sending` tells the test that the
  // download has begun, and `release` keeps the connection open until the client has ended, so
  // that the exit comes from the signal and not from a broken transfer.
  std::atomic<bool> sending{false};
  std::atomic<bool> release{false};
  FakeServer server([&](const FakeRequest&, int fd) {
    FakeServer::send(fd,
                     "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
    sending = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  TempDir dir;
  const std::string output = dir.path() + "/doc.bin";
  std::vector<std::string> argv = {kestrumctlPath(), "doc",  "download", "7",
                                   "--output",       output, "--server", server.url()};
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must not change from here until the spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error goes into the same directory, which is why "err" is the one name expected there
  // at the end.
  posix_spawn_file_actions_addopen(&actions, 2, (dir.path() + "/err").c_str(), O_WRONLY | O_CREAT,
                                   0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  while (!sending) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Part of the body is on its way into the temporary file when the interrupt comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  ::kill(pid, SIGINT);  // a second one does not end the process early
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Has to come before the first assertion that can return: the server's destructor waits for the
  // handler, which would otherwise loop for ever.
  release = true;
  // The process must have ended through its own exit. Death by SIGINT would skip the removal of
  // the temporary file.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(readFile(dir.path() + "/err").find("interrupted"), std::string::npos);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"err"});
}

// The schema is JSON, so a complete transfer is not enough: a body that does not parse is refused
// with exit 1 and leaves no file behind.
TEST(HttpLayer, JsonDownloadsAreCheckedBeforeTheyAreSaved) {
  TempDir dir;
  struct Case {
    std::string body;
    int exit;
  } cases[] = {
      {"{\"openapi\": \"3.0.3\",\n \"paths\": {}}\n", 0},
      {"{\"openapi\":", 1},
      {"not json", 1},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const FakeRequest&, int fd) {
      FakeServer::send(fd, FakeServer::response(200, c.body));
    });
    // The client runs inside the temporary directory, so the relative name "api.json" ends up
    // there.
    const RunResult r = kestrumctl(
        ClientRun{withServer({"schema", "--output", "api.json"}, server), {}, "", dir.path()});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    if (c.exit == 0) {
      // Saved byte for byte; the printed path is the one given.
      EXPECT_EQ(readFile(dir.path() + "/api.json"), c.body);
      EXPECT_EQ(r.out, "{\n  \"bytes\": " + std::to_string(c.body.size()) +
                           ",\n  \"path\": \"api.json\"\n}\n");
      // Removed so that the empty listing below holds for this row too and the next one starts
      // clean.
      std::filesystem::remove(dir.path() + "/api.json");
    } else {
      EXPECT_EQ(r.err, "错误：服务返回的配置或接口说明不是有效 JSON，或超过 64 MiB\n");
    }
    EXPECT_TRUE(listing(dir.path()).empty());
  }
}

// The limit is inclusive here as well. The file must contain one object and nothing after it
// except white space; other JSON values, a second object and bytes that are not UTF-8 get the same
// message. Exit 2 marks a mistake in the input, found before the service is contacted.
TEST(HttpLayer, InputFilesAreOneJsonObjectOfAtMostEightMiB) {
  TempDir dir;
  // An object of exactly `size` bytes: {"a":"…"}.
  auto objectOfSize = [](size_t size) { return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}"; };
  struct Case {
    std::string name;
    // objectOfSize takes 8 off for the fixed part, six characters before the filling and two after
    // it, so the limit is met to the byte.
    std::string content;
    int exit;
    std::string error;
  } cases[] = {
      {"exactly 8 MiB", objectOfSize(8 * kMiB), 0, ""},
      {"one byte more", objectOfSize(8 * kMiB + 1), 2, "输入文件不能超过 8 MiB"},
      {"empty object", "{}", 0, ""},
      {"empty file", "", 2, "输入必须为一个 JSON 对象"},
      {"array", "[]", 2, "输入必须为一个 JSON 对象"},
      {"null", "null", 2, "输入必须为一个 JSON 对象"},
      {"string", "\"{}\"", 2, "输入必须为一个 JSON 对象"},
      {"trailing text", "{} x", 2, "输入必须为一个 JSON 对象"},
      {"two objects", "{}{}", 2, "输入必须为一个 JSON 对象"},
      {"not UTF-8", "{\"name\":\"\xff\xfe\"}", 2, "输入必须为一个 JSON 对象"},
      {"broken", "{\"a\":", 2, "输入必须为一个 JSON 对象"},
  };
  for (const auto& c : cases) {
    FakeServer server([](const FakeRequest&, int fd) {
      FakeServer::send(fd, FakeServer::response(200, R"({"revision":"r"})"));
    });
    const std::string path = dir.path() + "/in.json";
    // Written in binary and closed at the end of the statement, so the client sees exactly these
    // bytes.
    std::ofstream(path, std::ios::binary) << c.content;
    const RunResult r = kestrumctl(withServer({"config", "import", "--file", path}, server));
    EXPECT_EQ(r.exitCode, c.exit) << c.name << r.err;
    if (c.exit != 0) {
      EXPECT_EQ(r.err, "错误：" + c.error + "\n") << c.name;
      EXPECT_TRUE(server.requests().empty()) << c.name;
    } else {
      ASSERT_EQ(server.requests().size(), 1u);
      // The content appears unchanged because the accepted inputs are already in compact form. The
      // next test shows what happens to others.
      EXPECT_EQ(server.requests()[0].body, "{\"configuration\":" + c.content + "}");
    }
  }
}

// The file is not passed on as it stands: white space goes, the outer keys are sorted, and of two
// equal keys the later value stays. Nested objects keep their order.
TEST(HttpLayer, ImportBodiesReencodeTheFileKeysInByteOrder) {
  FakeServer server([](const FakeRequest&, int fd) {
    FakeServer::send(fd, FakeServer::response(200, R"({"revision":"r"})"));
  });
  const std::string file =
      "{ \"z\" : [ 1 , 2 ],\n \"a\": {\"y\": 1e400, \"b\": \"\\u003c&\"}, \"z\": \"later\", "
      "\"\\u00e9\": true }";
  // "-" reads the object from standard input, which is the third member of ClientRun.
  RunResult r = kestrumctl(ClientRun{
      withServer({"config", "import", "--file", "-", "--apply", "--revision", "rev-1"}, server),
      {},
      file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api/v1/settings/import");
  EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
  EXPECT_EQ(server.requests()[0].body,
            "{\"configuration\":{\"a\":{\"y\":1e400,\"b\":\"\\u003c\\u0026\"},\"z\":\"later\","
            "\"\xc3\xa9\":true},\"expected_revision\":\"rev-1\"}");
  r = kestrumctl(
      ClientRun{withServer({"config", "import", "--file", "-", "--preview"}, server), {}, "{}"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The server keeps its list over both runs, so the preview is the second entry.
  EXPECT_EQ(server.requests()[1].target, "/api/v1/settings/import/preview");
  // Without --revision the field expected_revision is left out, not sent empty.
  EXPECT_EQ(server.requests()[1].body, "{\"configuration\":{}}");
}

}  // namespace
}  // namespace testing_support
