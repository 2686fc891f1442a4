// The reference, settings and document commands against the real service.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "client/fake_server.h"
#include "client/kestrumctl_run.h"
#include "support/http_client.h"
#include "support/shared_service.h"

namespace testing_support {
namespace {

// Runs client commands and compares what they print or save with what the service itself returns
// for the same data. run() appends the server arguments to the command and can set a working
// directory; get() asks the service directly, without the client, so a mistake in the client
// cannot hide in the expected value. The fixture's tests use the shared service, while the tests
// of the document limit start a service with a limit of their own or a fake server that records
// each request.
class ServiceCommands : public SharedServiceTest {
 protected:
  RunResult run(std::vector<std::string> args, std::string stdinText = "", std::string cwd = "") {
    auto server = serverArgs(port());
    args.insert(args.end(), server.begin(), server.end());
    return kestrumctl(ClientRun{std::move(args), {}, std::move(stdinText), std::move(cwd)});
  }
  // The service's own answer, for comparison.
  std::string get(const std::string& path) { return call("GET", path).body; }
};

TEST_F(ServiceCommands, ReadsPrintTheServicesAnswerInEitherLayout) {
  // A name with HTML characters: the service's escapes are kept, in both layouts.
  auto created = httpRequest(port(), "POST", "/api/v1/platforms",
                             R"({"name":"A<b>&c","sort_order":1,"enabled":true})");
  ASSERT_EQ(created.status, 200) << created.body;
  // path is the direct request whose answer the command must print. For the keyword "a b&c" it
  // also fixes the query encoding: the space becomes + and the ampersand %26, otherwise the
  // service would see a second parameter.
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"health"}, "/health"},
      {{"dict", "list", "types"}, "/requirement-types"},
      {{"dict", "list", "domains"}, "/functional-domains"},
      {{"dict", "list", "platforms"}, "/platforms"},
      {{"dict", "list", "models"}, "/models"},
      {{"tags", "list", "--namespace", "section"}, "/tags?namespace=section&q="},
      {{"tags", "list", "--namespace", "requirement", "--keyword", "a b&c"},
       "/tags?namespace=requirement&q=a+b%26c"},
      {{"config", "schema"}, "/settings/schema"},
      {{"schema"}, "/openapi.json"},
      {{"schema", "--output", "-"}, "/openapi.json"},
  };
  for (const auto& c : cases) {
    const std::string expected = get(c.path);
    auto args = c.args;
    args.push_back("--json");
    const RunResult compact = run(args);
    ASSERT_EQ(compact.exitCode, 0) << c.path << compact.err;
    // The service writes compact JSON: the compact form is its answer exactly.
    if (c.path != "/openapi.json") {
      EXPECT_EQ(compact.out, expected) << c.path;
    }
    const RunResult indented = run(c.args);
    ASSERT_EQ(indented.exitCode, 0) << c.path;
    EXPECT_EQ(boost::json::parse(indented.out), boost::json::parse(expected)) << c.path;
  }
  const RunResult platforms = run({"dict", "list", "platforms"});
  EXPECT_NE(platforms.out.find("\"A\\u003cb\\u003e\\u0026c\""), std::string::npos) << platforms.out;
}

TEST_F(ServiceCommands, ExportsAreSavedByteForByte) {
  TempDir dir;
  // The relative output path is resolved against the working directory given here, and the report
  // repeats the path as it was typed.
  const RunResult r = run({"config", "export", "--output", "settings.json"}, "", dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string saved = readFile(dir.path() + "/settings.json");
  // The first 29 bytes are the opening brace, the format member and its comma, without any spaces.
  EXPECT_EQ(saved.substr(0, 29), R"({"format":"kestrum.settings",)");
  EXPECT_EQ(r.out, "{\n  \"bytes\": " + std::to_string(saved.size()) +
                       ",\n  \"path\": \"settings.json\"\n}\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/settings.json").c_str(), &st), 0);
  // Only the owner may read and write the exported settings.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string schemaPath = dir.path() + "/openapi.json";
  const RunResult schema = run({"schema", "--output", schemaPath, "--json"});
  ASSERT_EQ(schema.exitCode, 0) << schema.err;
  EXPECT_EQ(readFile(schemaPath), get("/openapi.json"));
  EXPECT_EQ(schema.out, "{\"bytes\":" + std::to_string(get("/openapi.json").size()) +
                            ",\"path\":\"" + schemaPath + "\"}\n");
  // The listing shows that no temporary file stays behind beside the two outputs. It is sorted
  // because a directory iterator has no fixed order.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"openapi.json", "settings.json"}));

  // An output directory that does not exist: nothing is created, exit 1.
  const RunResult missing = run({"config", "export", "--output", dir.path() + "/no/such.json"});
  EXPECT_EQ(missing.exitCode, 1);
  // The message names a file starting with .kestrumctl- in the target's own directory, since that
  // is what the client tries to create first. The rest of the name varies, so only the beginning
  // is compared.
  EXPECT_EQ(missing.err.rfind("错误：create " + dir.path() + "/no/.kestrumctl-", 0), 0u)
      << missing.err;
}

TEST_F(ServiceCommands, SettingsImportPreviewsThenAppliesWithTheRevision) {
  const std::string file = R"({"format":"kestrum.settings","format_version":1,"data":{"models":[)"
                           R"({"code":"X1","name":"X1","sort_order":5,"enabled":true}]}})";
  // Without --apply the command only returns a plan. Its revision has to be handed back when
  // applying, which ties the change to the settings that were previewed.
  const RunResult preview = run({"config", "import", "--file", "-", "--json"}, file);
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  const auto plan = boost::json::parse(preview.out);
  const std::string revision(plan.at("revision").as_string());

  // A revision that does not match: 409, exit 5, the service's code.
  const RunResult stale =
      run({"config", "import", "--file", "-", "--apply", "--revision", "0000", "--json"}, file);
  EXPECT_EQ(stale.exitCode, 5) << stale.err;
  EXPECT_NE(stale.err.find("\"http_status\":409"), std::string::npos) << stale.err;

  const RunResult applied =
      run({"config", "import", "--file", "-", "--apply", "--revision", revision}, file);
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  // Read from the service itself, so this shows that the model was stored and not just reported.
  EXPECT_NE(get("/models").find("\"X1\""), std::string::npos);

  // A file the service refuses: its status and message come through.
  const RunResult invalid = run({"config", "import", "--file", "-", "--json"}, R"({"format":"x"})");
  EXPECT_EQ(invalid.exitCode, 4) << invalid.err;
  EXPECT_NE(invalid.err.find("\"http_status\":422"), std::string::npos) << invalid.err;
}

TEST_F(ServiceCommands, DocumentsGoUpAndComeDownUnchanged) {
  TempDir dir;
  // The quotes in the name have to survive the multipart header, where the file name is itself
  // quoted; original_name below must equal the name on disk.
  const std::string source = dir.path() + "/notes \"v1\".txt";
  std::string content;
  // The lines add up to 208890 bytes: six fixed characters for each of the 20000 lines, and 88890
  // digits.
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
  std::ofstream(source, std::ios::binary) << content;
  const RunResult up = run({"doc", "upload", "--file", source, "--json"});
  ASSERT_EQ(up.exitCode, 0) << up.err;
  const auto record = boost::json::parse(up.out);
  EXPECT_EQ(record.at("size").as_int64(), static_cast<int64_t>(content.size())) << up.out;
  EXPECT_EQ(record.at("original_name").as_string(), "notes \"v1\".txt") << up.out;
  EXPECT_EQ(record.at("state").as_string(), "temporary") << up.out;
  const int64_t id = record.at("id").as_int64();

  const std::string target = dir.path() + "/copy.txt";
  const RunResult down = run({"doc", "download", std::to_string(id), "--output", target});
  ASSERT_EQ(down.exitCode, 0) << down.err;
  EXPECT_EQ(readFile(target), content);

  const RunResult missing = run({"doc", "download", "999999", "--output", target + ".2", "--json"});
  EXPECT_EQ(missing.exitCode, 4);
  EXPECT_NE(missing.err.find("\"http_status\":404"), std::string::npos) << missing.err;
  // A refused download must not leave an empty or partial file under the target name.
  EXPECT_FALSE(std::filesystem::exists(target + ".2"));
}

TEST(DocumentLimits, TheServicesLimitIsCheckedBeforeSending) {
  auto service = Service::start({.args = {"-max-file-mib", "1"}});
  ASSERT_TRUE(service);
  TempDir dir;
  const std::string exact = dir.path() + "/exact.txt", over = dir.path() + "/over.txt";
  // The limit is inclusive: 1048576 bytes, exactly 1 MiB, are accepted, and one byte more is
  // refused with exit 2.
  std::ofstream(exact, std::ios::binary) << std::string(1 << 20, 'a');
  std::ofstream(over, std::ios::binary) << std::string((1 << 20) + 1, 'a');
  const RunResult refused = kestrumctl({"doc", "upload", "--file", over, "--server",
                                        "http://127.0.0.1:" + std::to_string(service->port())});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "错误：文档超过服务端大小限制\n");
  const RunResult sent = kestrumctl({"doc", "upload", "--file", exact, "--server",
                                     "http://127.0.0.1:" + std::to_string(service->port())});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(boost::json::parse(sent.out).at("size").as_int64(), 1 << 20);
}

TEST(DocumentLimits, AFileOverTheLimitIsNeverSent) {
  // Every path gets an answer with status 200: the configuration states a limit of 10 bytes, and
  // anything else, the upload included, is answered with id 1.
  FakeServer server([](const FakeRequest& req, int fd) {
    FakeServer::send(
        fd, FakeServer::response(
                200, req.target == "/api/v1/config" ? R"({"max_file_bytes":10})" : R"({"id":1})"));
  });
  TempDir dir;
  std::ofstream(dir.path() + "/ten", std::ios::binary) << std::string(10, 'x');
  std::ofstream(dir.path() + "/eleven", std::ios::binary) << std::string(11, 'x');
  EXPECT_EQ(
      kestrumctl({"doc", "upload", "--file", dir.path() + "/eleven", "--server", server.url()})
          .exitCode,
      2);
  // The one request is the question for the limit; an upload would have been the second.
  ASSERT_EQ(server.requests().size(), 1u);
  const RunResult sent =
      kestrumctl({"doc", "upload", "--file", dir.path() + "/ten", "--server", server.url()});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  auto requests = server.requests();
  // One request from the refused file and two from the accepted one: the limit is asked for again
  // on each run, and the upload itself comes last, at index 2.
  ASSERT_EQ(requests.size(), 3u);
  // Streamed: chunked, no 100-continue wait, one file part.
  const FakeRequest& post = requests[2];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/api/v1/documents");
  EXPECT_EQ(post.header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(post.hasHeader("Expect"));
  const std::string type = post.header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // The prefix was just checked, so the first equals sign is the one before the boundary.
  const std::string boundary = type.substr(type.find('=') + 1);
  // The fake server has already joined the chunks, so this is the plain multipart body: one part
  // with its headers, the ten bytes, and the closing boundary with two more dashes.
  EXPECT_EQ(post.body, "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"ten\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\nxxxxxxxxxx\r\n--" +
                           boundary + "--\r\n");
  EXPECT_EQ(sent.out, "{\n  \"id\": 1\n}\n");
}

}  // namespace
}  // namespace testing_support
