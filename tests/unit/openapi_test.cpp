// The API description against the route table it describes: every route has its operation
// and every operation its route, so neither can change without the other.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <regex>
#include <set>

#include "app/app.h"
#include "support/fake_http.h"
#include "support/process.h"
#include "support/schema_check.h"

using namespace vantrel;
namespace bj = boost::json;

namespace {

constexpr std::string_view kApiPrefix = "/api/v1";
constexpr std::string_view kErrorDescription =
    "Error: 404 missing, 409 conflict, 413 file limit, 422 invalid input. Every status with its "
    "codes: 403 origin (a state-changing request whose Origin names another host); 404 "
    "not_found, file_missing; 409 conflict; 413 too_large, preview_too_large; 415 "
    "unsupported_preview; 422 validation; 500 internal.";
const char* const kMethods[] = {"get",     "put",  "post",  "delete",
                                "options", "head", "patch", "trace"};

// One running App with an empty data directory; its routes and the description it serves.
class OpenAPIDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    logFd_ = ::open("/dev/null", O_WRONLY);
    logger_ = new Logger(logFd_);
    app::Config config;
    config.DataDir = dir_->path() + "/data";
    auto opened = app::App::Open(config, *logger_);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    app_ = opened->release();

    testing_support::FakeRequest req("", "GET", "/api/v1/openapi.json");
    testing_support::RecordingWriter w;
    app_->serveHTTP(w, req.request);
    ASSERT_EQ(w.status, 200);
    doc_ = new bj::value(bj::parse(w.body));
  }
  static void TearDownTestSuite() {
    if (app_) (void)app_->Close();
    delete app_;
    delete logger_;
    if (logFd_ >= 0) ::close(logFd_);
    delete doc_;
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(app_ && doc_); }

  // Every operation of the document: "METHOD /path" → operation object.
  static std::map<std::string, const bj::object*> operations() {
    std::map<std::string, const bj::object*> ops;
    for (const auto& [path, item] : doc_->at("paths").as_object()) {
      for (const char* m : kMethods) {
        if (const bj::value* op = item.as_object().if_contains(m)) {
          std::string key = m;
          for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          ops[key + " " + std::string(path)] = &op->as_object();
        }
      }
    }
    return ops;
  }

  // The node a local "$ref" names, or `node` itself when it is no reference.
  static const bj::value& resolved(const bj::value& node) {
    const bj::value* ref = node.is_object() ? node.as_object().if_contains("$ref") : nullptr;
    if (!ref) return node;
    boost::system::error_code ec;
    const bj::value* target = doc_->find_pointer(std::string(ref->as_string()).substr(1), ec);
    EXPECT_TRUE(target) << *ref;
    return target ? *target : node;
  }

  static inline testing_support::TempDir* dir_ = nullptr;
  static inline int logFd_ = -1;
  static inline Logger* logger_ = nullptr;
  static inline app::App* app_ = nullptr;
  static inline bj::value* doc_ = nullptr;
};

}  // namespace

TEST_F(OpenAPIDocument, DescribesExactlyTheRouteTable) {
  // "METHOD /path operationId" on both sides; the differences are what the test reports.
  std::set<std::string> routes, explicitHead;
  for (const auto& r : app_->router().routes()) {
    ASSERT_EQ(r.pattern.substr(0, kApiPrefix.size()), kApiPrefix) << r.pattern;
    routes.insert(r.method + " " + r.pattern.substr(kApiPrefix.size()) + " " + r.operationId);
    if (r.method == "HEAD") explicitHead.insert(r.pattern);
  }
  // The router answers HEAD with a GET route that has no HEAD route of its own, so the
  // description declares that HEAD too, named like the GET: get_x → head_x.
  for (const auto& r : app_->router().routes()) {
    if (r.method != "GET" || explicitHead.count(r.pattern)) continue;
    ASSERT_TRUE(r.operationId.starts_with("get_")) << r.operationId;
    routes.insert("HEAD " + r.pattern.substr(kApiPrefix.size()) + " head_" +
                  r.operationId.substr(4));
  }
  std::set<std::string> described;
  for (const auto& [key, op] : operations()) {
    const bj::value* id = op->if_contains("operationId");
    described.insert(key + " " + (id && id->is_string() ? std::string(id->get_string()) : "-"));
  }
  std::string missing, extra;
  for (const auto& r : routes) {
    if (!described.count(r)) missing += "  " + r + "\n";
  }
  for (const auto& d : described) {
    if (!routes.count(d)) extra += "  " + d + "\n";
  }
  EXPECT_EQ(missing, "") << "routes without their operation in the description";
  EXPECT_EQ(extra, "") << "described operations without a route";
  EXPECT_GE(routes.size(), 37u);  // the table is not empty by accident
}

TEST_F(OpenAPIDocument, OperationsDeclareTheirPathParametersAndErrors) {
  const std::regex placeholder(R"(\{([^}]+)\})");
  std::set<std::string> ids;
  for (const auto& [key, op] : operations()) {
    SCOPED_TRACE(key);
    const std::string path = key.substr(key.find(' ') + 1);
    const std::string id(op->at("operationId").as_string());
    EXPECT_TRUE(ids.insert(id).second) << "operationId used twice: " << id;
    EXPECT_FALSE(op->at("summary").as_string().empty());

    std::set<std::string> inPath, declared;
    for (std::sregex_iterator it(path.begin(), path.end(), placeholder), end; it != end; ++it) {
      inPath.insert((*it)[1]);
    }
    if (const bj::value* params = op->if_contains("parameters")) {
      for (const auto& param : params->as_array()) {
        const bj::value& p = resolved(param);
        if (p.at("in") != "path") continue;
        declared.insert(std::string(p.at("name").as_string()));
        EXPECT_EQ(p.at("required"), true) << p.at("name");
      }
    }
    EXPECT_EQ(inPath, declared);

    const auto& fallback = op->at("responses").at("default");
    EXPECT_EQ(std::string_view(fallback.at("description").as_string()), kErrorDescription);
    EXPECT_EQ(fallback.at("content").at("application/json").at("schema"),
              bj::parse(R"({"$ref":"#/components/schemas/Error"})"));
  }
}

// Checking real bodies only finds an added member where the schema forbids undocumented ones.
TEST_F(OpenAPIDocument, RecordSchemasRefuseUndocumentedMembers) {
  std::string open;
  auto visit = [&](auto&& self, const bj::value& v, const std::string& where) -> void {
    if (v.is_array()) {
      for (size_t i = 0; i < v.get_array().size(); ++i) {
        self(self, v.get_array()[i], where + "/" + std::to_string(i));
      }
      return;
    }
    if (!v.is_object()) return;
    const auto& o = v.get_object();
    const bj::value* type = o.if_contains("type");
    const bj::value* additional = o.if_contains("additionalProperties");
    if (o.contains("properties") && type && *type == "object" &&
        !(additional && *additional == false)) {
      open += "  " + where + "\n";
    }
    for (const auto& [k, child] : o) self(self, child, where + "/" + std::string(k));
  };
  visit(visit, *doc_, "#");
  EXPECT_EQ(open, "") << "object schemas without additionalProperties: false";

  std::set<std::string> names;
  for (const auto& [name, schema] : doc_->at("components").at("schemas").as_object()) {
    names.insert(std::string(name));
  }
  // Clients are generated from these names: the first ones never go, the rest are the request
  // bodies of single operations, the text preview, the stored section and the small answers
  // that several operations share.
  const std::set<std::string> expected = {"Error",
                                          "Dict",
                                          "DictInput",
                                          "Section",
                                          "Document",
                                          "SaveRequirement",
                                          "Requirement",
                                          "RequirementPage",
                                          "Filter",
                                          "ExportRequest",
                                          "SettingItem",
                                          "SettingsDataV1",
                                          "SettingsFileV1",
                                          "SettingsImport",
                                          "SettingsPlan",
                                          "CreateRequirement",
                                          "UpdateRequirement",
                                          "DictInputWithCode",
                                          "SettingsApply",
                                          "TextPreview",
                                          "RequirementSection",
                                          "SavedId",
                                          "Ok",
                                          "Revision",
                                          "RevisionPage",
                                          "RevisionChange",
                                          "RequirementComparison",
                                          "FieldChange",
                                          "SectionChange",
                                          "DiffSegment",
                                          "RestoreResult",
                                          "Link",
                                          "LinkList",
                                          "LinkCreate",
                                          "TraceNode",
                                          "TraceTree",
                                          "TraceSummary",
                                          "Baseline",
                                          "BaselinePage",
                                          "BaselineCreate",
                                          "BaselinePatch",
                                          "BaselineComparison",
                                          "BaselineCompareEntry"};
  EXPECT_EQ(names, expected);
}

// A client reads the statuses and codes it must handle from the default answer.
TEST_F(OpenAPIDocument, DefaultErrorNamesEveryStatusWithItsCodes) {
  const std::map<std::string, int> statusOf = {
      {"validation", 422},   {"conflict", 409},
      {"not_found", 404},    {"origin", 403},
      {"too_large", 413},    {"preview_too_large", 413},
      {"file_missing", 404}, {"unsupported_preview", 415},
      {"internal", 500},
  };
  std::set<std::string> codes;
  for (const auto& c : doc_->at("components")
                           .at("schemas")
                           .at("Error")
                           .at("properties")
                           .at("code")
                           .at("enum")
                           .as_array()) {
    codes.insert(std::string(c.as_string()));
  }
  std::set<std::string> known;
  for (const auto& [code, status] : statusOf) known.insert(code);
  EXPECT_EQ(codes, known) << "a new error code needs its status here and in the description";

  const std::string description(kErrorDescription);
  for (const auto& [code, status] : statusOf) {
    // The code is listed in the clause of its status: "413 too_large, preview_too_large;".
    const std::regex clause(std::to_string(status) + " [^;]*\\b" + code + "\\b");
    EXPECT_TRUE(std::regex_search(description, clause)) << status << " " << code;
  }
}

// What one operation alone requires is required in its own request schema, so that a
// generated client cannot leave it out; its twin operation does not require it.
TEST_F(OpenAPIDocument, RequestSchemasRequireWhatTheirOperationRequires) {
  testing_support::SchemaChecker checker(*doc_);
  auto bodySchema = [](const std::string& key) -> const bj::value* {
    auto ops = operations();
    auto it = ops.find(key);
    if (it == ops.end()) return nullptr;
    return &it->second->at("requestBody").at("content").at("application/json").at("schema");
  };
  testing_support::FakeRequest exportReq("", "GET", "/api/v1/settings/export");
  testing_support::RecordingWriter exported;
  app_->serveHTTP(exported, exportReq.request);
  ASSERT_EQ(exported.status, 200);
  const std::string settings = "{\"configuration\":" + exported.body;
  const std::string save =
      R"({"domain_id":1,"name":"n","status":"active","type_id":1,"registered_on":"2026-12-01",)"
      R"("sections":[{"is_default":true,"content_html":"<p>x</p>"}])";

  struct Case {
    std::string operation;
    std::string body;
    std::string faults;
  };
  const Case cases[] = {
      {"POST /requirements", save + R"(,"submission_key":"k"})", ""},
      {"POST /requirements", save + "}", "$: missing required member submission_key\n"},
      {"PUT /requirements/{id}", save + R"(,"version":1})", ""},
      {"PUT /requirements/{id}", save + "}", "$: missing required member version\n"},
      {"POST /settings/import/preview", settings + "}", ""},
      {"POST /settings/import", settings + R"(,"expected_revision":"r"})", ""},
      {"POST /settings/import", settings + "}", "$: missing required member expected_revision\n"},
      {"POST /functional-domains", R"({"code":"NEW","name":"n"})", ""},
      {"POST /functional-domains", R"({"name":"n"})", "$: missing required member code\n"},
      {"POST /platforms", R"({"name":"n"})", ""},
      {"PUT /platforms/{id}", R"({"code":"c","name":"n"})", ""},
      {"PUT /platforms/{id}", R"({"name":"n"})", "$: missing required member code\n"},
      {"PUT /requirement-types/{id}", R"({"name":"n"})", "$: missing required member code\n"},
      {"PATCH /documents/{id}", R"({"retained":true})", ""},
      {"PATCH /documents/{id}", "{}", "$: fewer than 1 members\n"},
      // The shared members keep refusing what they refused.
      {"POST /requirements", save + R"(,"submission_key":"k","extra":1})",
       "$: undocumented member extra\n"},
  };
  for (const auto& c : cases) {
    const bj::value* schema = bodySchema(c.operation);
    ASSERT_NE(schema, nullptr) << c.operation;
    EXPECT_EQ(testing_support::joinFaults(checker.check(*schema, bj::parse(c.body))), c.faults)
        << c.operation << " " << c.body;
  }
}

TEST_F(OpenAPIDocument, JsonRequestBodiesStateTheirSizeLimit) {
  for (const auto& [key, op] : operations()) {
    const bj::value* body = op->if_contains("requestBody");
    if (!body || !body->at("content").as_object().contains("application/json")) continue;
    EXPECT_NE(std::string_view(body->at("description").as_string()).find("8 MiB (8,388,608 bytes)"),
              std::string_view::npos)
        << key;
  }
}

// The error statuses are listed per operation, as shared answers carrying the error envelope, so
// that a generated client tells them apart: every state-changing request may be refused for its
// origin (403) and its input (422), every path ID may be malformed (422), and the row a path
// names may be absent (404).
TEST_F(OpenAPIDocument, OperationsListTheirErrorStatuses) {
  for (const auto& [key, op] : operations()) {
    SCOPED_TRACE(key);
    const std::string method = key.substr(0, key.find(' '));
    const std::string path = key.substr(key.find(' ') + 1);
    const auto& responses = op->at("responses").as_object();
    std::set<std::string> expected;
    if (method != "GET" && method != "HEAD") expected.insert({"403", "422"});
    if (path.find("{id}") != std::string::npos) expected.insert("422");
    // The navigation answers zeros for a requirement that is not in the list, absent or not.
    if (path.find('{') != std::string::npos && !path.starts_with("/requirements/navigation/")) {
      expected.insert("404");
    }
    for (const auto& status : expected) EXPECT_TRUE(responses.contains(status)) << status;

    for (const auto& [status, answer] : responses) {
      if (status == "default" || status == "412" || status == "416" || status[0] != '4') continue;
      const bj::value& shared = resolved(answer);
      EXPECT_NE(&shared, &answer) << status << " is not a shared answer";
      EXPECT_EQ(shared.at("content").at("application/json").at("schema"),
                bj::parse(R"({"$ref":"#/components/schemas/Error"})"))
          << status;
    }
  }
}

// Examples are shown to people and used by mock servers, so each one is a valid instance of what
// it illustrates; the main records and the error envelope have one.
TEST_F(OpenAPIDocument, ExamplesMatchTheirSchemas) {
  testing_support::SchemaChecker checker(*doc_);
  for (const char* name : {"Requirement", "RequirementPage", "Document", "SettingsPlan", "Error"}) {
    EXPECT_TRUE(doc_->at("components").at("schemas").at(name).as_object().contains("example"))
        << name;
  }
  for (const auto& [name, schema] : doc_->at("components").at("schemas").as_object()) {
    const bj::value* example = schema.as_object().if_contains("example");
    if (!example) continue;
    EXPECT_EQ(testing_support::joinFaults(checker.checkComponent(name, *example)), "") << name;
  }
  for (const auto& [name, answer] : doc_->at("components").at("responses").as_object()) {
    for (const auto& [type, media] : answer.at("content").as_object()) {
      const bj::value* example = media.as_object().if_contains("example");
      ASSERT_NE(example, nullptr) << name;
      EXPECT_EQ(testing_support::joinFaults(checker.check(media.at("schema"), *example)), "")
          << name;
      // An error example is a real answer: its code belongs to its status.
      EXPECT_NE(std::string_view(answer.at("description").as_string())
                    .find(std::string(example->at("code").as_string()) + ":"),
                std::string_view::npos)
          << name;
    }
  }
}
