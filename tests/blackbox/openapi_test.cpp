// The published API description against the running service: every request these tests send
// and every answer they get is held against the schema of its operation, taken from the
// served /api/v1/openapi.json. Records are described strictly, so a member added in code but
// not in the description fails here. Each test drives all operations of one group.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/schema_check.h"
#include "support/shared_service.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Range and caching headers that an answer may carry only where the description declares them.
const char* const kDescribedHeaders[] = {"Content-Range", "Accept-Ranges", "ETag", "Last-Modified",
                                         "Content-Disposition"};

// Header names and media types are compared without regard to case, and the description keys its
// operations by lower-case method, so "GET" has to become "get". The cast matters because tolower
// is undefined for negative char values.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fixture's call hides the one of SharedServiceTest, so a test that writes call gets the
// checks without asking for them. The checker lives as long as the suite, while the set of
// exercised operations starts empty for each test.
class ApiDescriptionTest : public SharedServiceTest {
 protected:
  // Runs once for the suite, after the base has started the service whose port is needed here. The
  // description is fetched with the plain httpRequest, since call already needs the checker. A
  // failed fetch or parse leaves checker_ null, and SetUp reports it.
  static void SetUpTestSuite() {
    SharedServiceTest::SetUpTestSuite();
    if (!service_) return;
    auto r = httpRequest(port(), "GET", "/api/v1/openapi.json");
    boost::system::error_code ec;
    bj::value doc = bj::parse(r.body, ec);
    if (r.status == 200 && !ec) checker_ = new SchemaChecker(std::move(doc));
  }
  // The checker goes first and the service after it, the reverse of the setup. Deleting a null
  // pointer does nothing, so this also works when the setup gave up early.
  static void TearDownTestSuite() {
    delete checker_;
    checker_ = nullptr;
    SharedServiceTest::TearDownTestSuite();
  }
  void SetUp() override {
    SharedServiceTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the helpers and tests use
    // checker_ without a null check.
    ASSERT_NE(checker_, nullptr) << "the service did not serve its description";
    // Without this, operations sent by an earlier test of the same process would count towards
    // this test's group.
    exercised_.clear();
  }

  // The reference points into the checker and is valid until the suite is torn down.
  static const bj::value& doc() { return checker_->document(); }

  // Sends the request to the operation `method` `templ` (a path of the description) at
  // `target` (below /api/v1) and checks the JSON request body and the answer against the
  // description: the status must be one the operation lists (server failures may fall to
  // "default"), the media type one it lists for that status, a JSON body must match its schema.
  static HttpResponse call(const std::string& method, const std::string& templ,
                           const std::string& target, const std::string& body = "",
                           const Headers& headers = {}) {
    // Method and path template in the form "PATCH /documents/{id}". It labels the failures and is
    // also the key in exercised_, so expectAllExercised has to build the same form.
    const std::string where = method + " " + templ;
    const bj::value* op = nullptr;
    // if_contains answers null for a missing key where at would throw, so an undescribed path or
    // method becomes a readable failure.
    if (const bj::value* item = doc().at("paths").as_object().if_contains(templ)) {
      op = item->as_object().if_contains(lower(method));
    }
    if (!op) {
      ADD_FAILURE() << where << ": not in the description";
      // The request is still sent, so the caller gets a real answer to go on with; it is just not
      // checked.
      return SharedServiceTest::call(method, target, body, headers);
    }
    // Recorded before the answer is known: an operation whose answer then breaks the description
    // counts as exercised and fails through its own message.
    exercised_.insert(where);

    // A multipart body is not JSON, so the body check below is skipped for it.
    bool multipart = false;
    for (const auto& [name, value] : headers) {
      multipart = multipart || (lower(name) == "content-type" && value.starts_with("multipart/"));
      // Any other request header the test sends is one the operation honours, so a client
      // must find it among the operation's parameters.
      if (lower(name) != "content-type" && !declaresHeader(op->as_object(), name)) {
        ADD_FAILURE() << where << ": sends header " << name << " that is no parameter";
      }
    }
    // An empty body is not checked, which lets a test leave out a body, as the second review in
    // the Links test does.
    if (!body.empty() && !multipart) {
      const bj::value* schema = nullptr;
      if (const bj::value* rb = op->as_object().if_contains("requestBody")) {
        schema = rb->at("content").as_object().if_contains("application/json");
      }
      if (!schema) {
        ADD_FAILURE() << where << ": sends a JSON body the description does not list";
      } else {
        // This holds for requests the test expects to be refused too: the draft with an empty
        // section that is answered 422 still has to fit the schema. Parsing without an error code
        // throws if the test's own body is not JSON.
        auto faults = checker_->check(schema->at("schema"), bj::parse(body));
        EXPECT_TRUE(faults.empty()) << where << " request body " << body << "\n"
                                    << joinFaults(faults);
      }
    }

    HttpResponse r = SharedServiceTest::call(method, target, body, headers);
    const auto& responses = op->at("responses").as_object();
    const bj::value* documented = responses.if_contains(std::to_string(r.status));
    // Clients tell the client errors apart by their statuses, so each one the operation answers
    // is listed; only a server failure falls to the default answer.
    if (!documented && r.status >= 500) documented = responses.if_contains("default");
    if (!documented) {
      ADD_FAILURE() << where << ": status " << r.status << " is not described\n" << r.body;
      return r;
    }
    // The error answers are shared: references to components/responses.
    if (const bj::value* ref = documented->as_object().if_contains("$ref")) {
      // One reference is followed, and the pointer then stands for the shared answer, so the
      // header and content lookups below work the same for both forms.
      documented = checker_->resolve(ref->as_string());
      if (!documented) {
        ADD_FAILURE() << where << ": " << r.status << " refers to a missing answer " << *ref;
        return r;
      }
    }
    // The range and caching headers an answer carries are declared for its status.
    const bj::value* declaredHeaders = documented->as_object().if_contains("headers");
    // Just the listed headers are held against the description; others, such as Content-Length,
    // may be sent without being declared.
    for (const char* name : kDescribedHeaders) {
      if (!r.hasHeader(name)) continue;
      bool declared = false;
      if (declaredHeaders) {
        for (const auto& [key, header] : declaredHeaders->as_object()) {
          declared = declared || lower(std::string(key)) == lower(name);
        }
      }
      if (!declared) ADD_FAILURE() << where << ": " << r.status << " sends undeclared " << name;
    }

    // Every answer that carries a representation has its media type declared for its status:
    // any answer with a body, and a HEAD answer by the Content-Type of the body it stands for.
    const bj::value* content = documented->as_object().if_contains("content");
    std::string mediaType = r.header("Content-Type");
    // Parameters are cut off: "application/json; charset=utf-8" becomes "application/json".
    // Without a semicolon find gives npos, and substr keeps the whole string.
    mediaType = lower(mediaType.substr(0, mediaType.find(';')));
    const bool head = method == "HEAD";
    // A GET answered 304 with no body and no declared content has nothing to check, while an empty
    // body where content is declared is still checked. A HEAD has no body to go by: with a
    // Content-Type it counts if its status declares content or is below 300, so a 304 that repeats
    // the file's type is let through.
    const bool represented =
        head ? !mediaType.empty() && (content || r.status < 300) : !(r.body.empty() && !content);
    if (!represented) return r;
    const bj::value* media = nullptr;
    if (content) {
      // The exact type is looked up first, so a wildcard entry serves just for types without an
      // entry of their own.
      media = content->as_object().if_contains(mediaType);
      if (!media) media = content->as_object().if_contains("*/*");
    }
    if (!media) {
      ADD_FAILURE() << where << ": " << r.status << " with undescribed media type "
                    << r.header("Content-Type");
      return r;
    }
    // Other media types are checked by name alone. A HEAD answer is left out because it has no
    // body to parse.
    if (!head && mediaType == "application/json") {
      boost::system::error_code ec;
      // On a parse error the value is null and the test goes on, so the schema check may report
      // that null as a second failure.
      bj::value parsed = bj::parse(r.body, ec);
      EXPECT_FALSE(ec) << where << ": answer is not JSON";
      auto faults = checker_->check(media->at("schema"), parsed);
      EXPECT_TRUE(faults.empty()) << where << " answered " << r.status << " " << r.body << "\n"
                                  << joinFaults(faults);
    }
    return r;
  }

  // GET, then HEAD of the same target, which the router answers with the GET's route: the same
  // status and media type, no body. Answers the GET.
  static HttpResponse getAndHead(const std::string& templ, const std::string& target) {
    HttpResponse get = call("GET", templ, target);
    HttpResponse head = call("HEAD", templ, target);
    EXPECT_EQ(head.status, get.status) << "HEAD " << target;
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type")) << "HEAD " << target;
    EXPECT_EQ(head.body, "") << "HEAD " << target;
    return get;
  }

  // Whether the operation lists a header parameter `name` (its own or a shared one).
  static bool declaresHeader(const bj::object& op, const std::string& name) {
    const bj::value* params = op.if_contains("parameters");
    if (!params) return false;
    for (const auto& p : params->as_array()) {
      // A shared parameter is reached through its reference. If that leads nowhere the pointer is
      // null, and the entry is passed over instead of being read.
      const bj::value* param = &p;
      if (const bj::value* ref = p.as_object().if_contains("$ref")) {
        param = checker_->resolve(ref->as_string());
      }
      if (param && param->at("in") == "header" &&
          lower(std::string(param->at("name").as_string())) == lower(name)) {
        return true;
      }
    }
    return false;
  }

  // Every operation of the description's group `tag` went through `call` in this test.
  static void expectAllExercised(std::string_view tag) {
    // Collected into one string, so that a single failure names all the missing operations.
    std::string missed;
    for (const auto& [path, item] : doc().at("paths").as_object()) {
      for (const auto& [method, op] : item.as_object()) {
        // A path item may also hold members that are not operations, such as a parameters array;
        // those are skipped.
        const bj::value* tags = op.is_object() ? op.as_object().if_contains("tags") : nullptr;
        // The first tag decides the group, so an operation with several tags is asked for by one
        // group.
        if (!tags || tags->as_array().empty() || tags->as_array()[0] != bj::value(tag)) continue;
        std::string key(method);
        // The description writes methods in lower case and exercised_ holds them in upper case:
        // "get" under /tags becomes "GET /tags".
        for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        key += " " + std::string(path);
        if (!exercised_.count(key)) missed += "  " + key + "\n";
      }
    }
    EXPECT_EQ(missed, "") << "operations of group " << tag << " not exercised";
  }

  static bj::value json(const HttpResponse& r) { return bj::parse(r.body); }
  // Answers 0 when the JSON has no id, as with an error envelope, so a failed creation shows up as
  // a failed status check instead of an exception here.
  static int64_t idOf(const HttpResponse& r) {
    auto v = json(r);
    return v.is_object() && v.as_object().contains("id") ? v.at("id").as_int64() : 0;
  }
  // The counter runs on across tests, since they share one service and its database. Starting it
  // again would repeat names and bring conflicts such as the 409 for a duplicate platform.
  static std::string fresh(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_);
  }

  // Sends the entry and gives its id, or 0 if there is none. Dictionary entries are answered with
  // 200 on creation, unlike documents and requirements, which get 201.
  static int64_t createDict(const std::string& resource, bj::object body) {
    auto r = call("POST", "/" + resource, "/" + resource, bj::serialize(body));
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r);
  }
  // The retain flag decides the expiry: without it the document has an expires_at time, with it
  // that member is null. The whole record is returned because tests look at more than the id.
  static bj::value upload(const std::string& name, const std::string& content, bool retain) {
    auto r = call("POST", "/documents", retain ? "/documents?retain=true" : "/documents",
                  fileForm(name, content), {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << r.body;
    return json(r);
  }
  // A requirement of the seeded domain SYSTEM and type 1 with a summary, a default and a
  // special section, one platform and one model, two tags and the given documents.
  static bj::object requirementBody(int64_t platform, int64_t model, bj::array documents) {
    // One fresh key serves as submission key and as part of the name, so two calls describe two
    // different requirements.
    const std::string key = fresh("describe-");
    // The platforms are sent with their scope and the models without one, so the schema has to
    // allow both forms. The sections are in the order default, special, summary, which is not the
    // order of reading: the summary comes back first.
    return bj::object{
        {"submission_key", key},
        {"domain_id", 1},
        {"name", "描述检查 " + key},
        {"status", "active"},
        {"type_id", 1},
        {"registered_on", "2026-12-01"},
        {"platform_scope", "selected"},
        {"platform_ids", bj::array{platform}},
        {"model_ids", bj::array{model}},
        {"tags", bj::array{"接口", fresh("tag-")}},
        {"document_ids", std::move(documents)},
        {"sections",
         bj::array{
             bj::object{{"is_default", true}, {"content_html", "<p>默认描述</p>"}},
             bj::object{{"tag", "性能"}, {"content_html", "<ul><li>一</li><li>二</li></ul>"}},
             bj::object{{"is_summary", true}, {"content_html", "<p>摘要</p>"}},
         }},
    };
  }
  static int64_t createRequirement(const bj::object& body) {
    auto r = call("POST", "/requirements", "/requirements", bj::serialize(body));
    EXPECT_EQ(r.status, 201) << r.body;
    return idOf(r);
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline SchemaChecker* checker_ = nullptr;
  // Keys such as "GET /tags", added by call and read by expectAllExercised.
  static inline std::set<std::string> exercised_;
  static inline int counter_ = 0;
};

}  // namespace

TEST_F(ApiDescriptionTest, ServiceEndpointsAndErrors) {
  EXPECT_EQ(getAndHead("/health", "/health").status, 200);
  EXPECT_EQ(getAndHead("/config", "/config").status, 200);
  EXPECT_EQ(getAndHead("/openapi.json", "/openapi.json").status, 200);
  expectAllExercised("service");

  // Failures answer the error envelope of the description.
  EXPECT_EQ(getAndHead("/requirements/{id}", "/requirements/999999").status, 404);
  // An id that is no number is refused as invalid, while a well-formed id that does not exist is
  // not found.
  EXPECT_EQ(getAndHead("/requirements/{id}", "/requirements/abc").status, 422);
  EXPECT_EQ(getAndHead("/tags", "/tags?namespace=other").status, 422);
}

TEST_F(ApiDescriptionTest, DictionariesAndTags) {
  // One number shared by all four kinds, for instance "3" giving the code "DESC3"; the names
  // differ by their prefix.
  const std::string n = fresh("");
  struct Kind {
    const char* resource;
    bj::object created;
  };
  // The entries differ on purpose in which members they send, so the schemas must accept a missing
  // code, sort_order or enabled.
  const Kind kinds[] = {
      {"functional-domains",
       {{"code", "DESC" + n}, {"name", "描述功能域 " + n}, {"sort_order", 5}, {"enabled", true}}},
      {"platforms", {{"name", "描述平台 " + n}, {"enabled", true}}},
      {"models", {{"name", "描述机型 " + n}, {"sort_order", 7}}},  // disabled by default
      {"requirement-types", {{"name", "描述类型 " + n}, {"enabled", true}}},
  };
  int64_t platform = 0, model = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.resource);
    const std::string path = std::string("/") + k.resource;
    int64_t id = createDict(k.resource, k.created);
    auto list = getAndHead(path, path);
    ASSERT_EQ(list.status, 200);
    bj::object stored;
    const bj::value entries = json(list);
    for (const auto& d : entries.as_array()) {
      // The list may hold seeds and entries of other tests, so the new one is found by its id and
      // not by position.
      if (d.at("id") == id) stored = d.as_object();
    }
    ASSERT_FALSE(stored.empty()) << list.body;
    // The entry goes back as the list gave it, with two members changed. Thus whatever a list
    // shows for an entry must also be accepted by the schema of its PUT.
    stored["name"] = std::string(stored["name"].as_string()) + " 改";
    // The model was created disabled; this switches it on before the requirement below links it.
    stored["enabled"] = true;
    auto put = call("PUT", path + "/{id}", path + "/" + std::to_string(id), bj::serialize(stored));
    EXPECT_EQ(put.status, 200) << put.body;
    // Wrapping one side in std::string compares the text; two const char pointers would compare
    // addresses.
    if (k.resource == std::string("platforms")) platform = id;
    if (k.resource == std::string("models")) model = id;
  }
  // A duplicate name is a described conflict.
  EXPECT_EQ(call("POST", "/platforms", "/platforms",
                 bj::serialize(bj::object{{"name", "描述平台 " + n + " 改"}}))
                .status,
            409);

  // Its tags put entries into both namespaces, the requirement tags and the tag of its special
  // section, so the lists below are not empty even when this test runs alone.
  createRequirement(requirementBody(platform, model, {}));
  for (const char* ns : {"requirement", "section"}) {
    auto tags = getAndHead("/tags", std::string("/tags?namespace=") + ns);
    EXPECT_EQ(tags.status, 200);
    EXPECT_FALSE(json(tags).as_array().empty()) << ns;
  }
  expectAllExercised("dictionaries");
}

TEST_F(ApiDescriptionTest, Requirements) {
  const int64_t platform =
      createDict("platforms", {{"name", fresh("需求平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("需求机型 ")}, {"enabled", true}});
  // One document with an expiry and one without, so the record's document list has to fit the
  // schema with both.
  const int64_t linked = upload("design-notes.txt", "设计说明\n", false).at("id").as_int64();
  const int64_t retained = upload("guide.md", "# Guide\n", true).at("id").as_int64();

  const int64_t id = createRequirement(requirementBody(platform, model, {linked, retained}));
  const std::string path = "/requirements/" + std::to_string(id);
  auto read = getAndHead("/requirements/{id}", path);
  ASSERT_EQ(read.status, 200);
  auto record = json(read).as_object();
  // The record shows every kind of member filled: summary, links, tags, both expiry forms.
  ASSERT_EQ(record["sections"].as_array().size(), 3u);
  // The summary was sent as the last section and is read back as the first.
  EXPECT_EQ(record["sections"].as_array()[0].at("is_summary"), true);
  ASSERT_EQ(record["documents"].as_array().size(), 2u);
  EXPECT_EQ(record["platforms"].as_array().size(), 1u);
  EXPECT_EQ(record["models"].as_array().size(), 1u);
  EXPECT_EQ(record["tags"].as_array().size(), 2u);

  const std::string code(record["requirement_code"].as_string());
  EXPECT_EQ(
      getAndHead("/requirements/by-code/{code}", "/requirements/by-code/" + lower(code)).status,
      200);

  // The record read back, turned into an update body, is a valid save request.
  bj::object update = record;
  // These members are shown but not accepted in a save. The links in particular are read as lists
  // of records and written as lists of ids, set below. The version stays in and is what the save
  // is checked against.
  for (const char* readOnly : {"id", "requirement_code", "domain_name", "type_name", "created_at",
                               "updated_at", "platforms", "models", "documents"}) {
    update.erase(readOnly);
  }
  update["platform_ids"] = bj::array{platform};
  update["model_ids"] = bj::array{model};
  // The retained document is left out, so this save also removes a link.
  update["document_ids"] = bj::array{linked};
  update["name"] = "改名后的需求";
  // The first save moves the version on. The second sends the same body with the version it was
  // read with, which no longer matches.
  EXPECT_EQ(call("PUT", "/requirements/{id}", path, bj::serialize(update)).status, 200);
  EXPECT_EQ(call("PUT", "/requirements/{id}", path, bj::serialize(update)).status, 409);  // stale

  // Read again to get the version the save produced, which the status change must name.
  auto version = call("GET", "/requirements/{id}", path);
  bj::object status{{"status", "inactive"}, {"version", json(version).at("version")}};
  EXPECT_EQ(
      call("PATCH", "/requirements/{id}/status", path + "/status", bj::serialize(status)).status,
      200);

  // The platform was made for this test, so the filter finds exactly one requirement even though
  // the database is shared. This is what allows a fixed total and position below.
  const std::string filter =
      "platform_ids=" + std::to_string(platform) + "&status=inactive&sort_by=name&sort_order=desc";
  auto page = getAndHead("/requirements", "/requirements?" + filter + "&page_size=5");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(json(page).at("total"), 1);
  // Sent with the same filter and order as the list, since the position is that of the requirement
  // within that result: 1 of 1.
  auto nav = getAndHead("/requirements/navigation/{id}",
                        "/requirements/navigation/" + std::to_string(id) + "?" + filter);
  EXPECT_EQ(json(nav).at("position"), 1);
  // The code is unique, so a keyword search for it gives one option.
  auto options = getAndHead("/requirements/options", "/requirements/options?keyword=" + code);
  EXPECT_EQ(json(options).at("total"), 1);

  // The export takes its selection in two forms, a list of ids or a filter, and both are sent. In
  // the body platform_ids is an array, while the query string carries it as text.
  bj::object byIds{{"ids", bj::array{id}}};
  EXPECT_EQ(
      call("POST", "/requirements/export", "/requirements/export", bj::serialize(byIds)).status,
      200);
  bj::object byFilter{
      {"filter", bj::object{{"platform_ids", bj::array{platform}}, {"status", "inactive"}}}};
  EXPECT_EQ(
      call("POST", "/requirements/export", "/requirements/export", bj::serialize(byFilter)).status,
      200);
  expectAllExercised("requirements");
}

TEST_F(ApiDescriptionTest, Revisions) {
  const int64_t platform =
      createDict("platforms", {{"name", fresh("修订平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("修订机型 ")}, {"enabled", true}});
  const int64_t document = upload("revision.txt", "修订\n", true).at("id").as_int64();
  const int64_t id = createRequirement(requirementBody(platform, model, {document}));
  const std::string path = "/requirements/" + std::to_string(id);
  // A new requirement starts at version 1, so the number can be written out. The change makes
  // version 2, and with it a second revision.
  bj::object status{{"status", "inactive"}, {"version", 1}};
  ASSERT_EQ(
      call("PATCH", "/requirements/{id}/status", path + "/status", bj::serialize(status)).status,
      200);

  auto list = getAndHead("/requirements/{id}/revisions", path + "/revisions?page=1&page_size=5");
  ASSERT_EQ(list.status, 200);
  // One revision from the creation and one from the status change.
  EXPECT_EQ(json(list).at("total"), 2);
  EXPECT_EQ(getAndHead("/requirements/{id}/revisions/{version}", path + "/revisions/1").status,
            200);
  // Just two revisions exist at this point, so 9 is well formed but not found.
  EXPECT_EQ(getAndHead("/requirements/{id}/revisions/{version}", path + "/revisions/9").status,
            404);
  EXPECT_EQ(getAndHead("/requirements/{id}/compare", path + "/compare?from=1&to=2").status, 200);
  // Both ends of the comparison have to be named; without them the request is invalid.
  EXPECT_EQ(getAndHead("/requirements/{id}/compare", path + "/compare").status, 422);
  const std::string restore = "/requirements/{id}/revisions/{version}/restore";
  // The path names the revision to bring back, the body the version the requirement has now.
  // Restoring makes a new version, so the same request sent again names an old one and conflicts.
  EXPECT_EQ(call("POST", restore, path + "/revisions/1/restore", R"({"version":2})").status, 200);
  EXPECT_EQ(call("POST", restore, path + "/revisions/1/restore", R"({"version":2})").status, 409);
  expectAllExercised("revisions");
}

TEST_F(ApiDescriptionTest, Drafts) {
  const int64_t platform =
      createDict("platforms", {{"name", fresh("草稿平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("草稿机型 ")}, {"enabled", true}});
  // The same body first creates the requirement and then, slightly changed, serves as the draft
  // compared with it.
  bj::object draft = requirementBody(platform, model, {});
  const int64_t id = createRequirement(draft);
  const std::string path = "/requirements/" + std::to_string(id) + "/compare-draft";
  const std::string templ = "/requirements/{id}/compare-draft";
  // A draft is a changed save, not a new submission: the key goes and the version it is based on
  // comes in.
  draft.erase("submission_key");
  draft["version"] = 1;
  // A new section has no id yet: the answer numbers it 0.
  draft["sections"].as_array().push_back(
      bj::object{{"tag", fresh("新专项 ")}, {"content_html", "<p>新增</p>"}});
  auto answer = call("POST", templ, path, bj::serialize(draft));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(json(answer).at("sections").as_array().at(0).at("section_id"), 0);
  // An empty section still fits the schema, so it is the service that refuses it with 422.
  draft["sections"].as_array().back().as_object()["content_html"] = "";
  EXPECT_EQ(call("POST", templ, path, bj::serialize(draft)).status, 422);
  // The invalid draft gives 422 even for a requirement that does not exist: the body is judged
  // before the requirement is looked up.
  EXPECT_EQ(call("POST", templ, "/requirements/999999/compare-draft", bj::serialize(draft)).status,
            422);
  // With the empty section gone the draft is valid again, so the unknown id is now what fails and
  // 404 appears.
  draft["sections"].as_array().pop_back();
  EXPECT_EQ(call("POST", templ, "/requirements/999999/compare-draft", bj::serialize(draft)).status,
            404);
  expectAllExercised("drafts");
}

TEST_F(ApiDescriptionTest, Links) {
  const int64_t platform =
      createDict("platforms", {{"name", fresh("追溯平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("追溯机型 ")}, {"enabled", true}});
  // The three form a small chain: down derives from up, test verifies down, and up relates to
  // test.
  const int64_t up = createRequirement(requirementBody(platform, model, {}));
  const int64_t down = createRequirement(requirementBody(platform, model, {}));
  const int64_t test = createRequirement(requirementBody(platform, model, {}));
  const std::string upPath = "/requirements/" + std::to_string(up);
  const std::string downPath = "/requirements/" + std::to_string(down);
  const std::string links = "/requirements/{id}/links";
  auto derives = call("POST", links, downPath + "/links",
                      bj::serialize(bj::object{{"role", "derives"}, {"target_id", up}}));
  ASSERT_EQ(derives.status, 201) << derives.body;
  // The link is addressed through the requirement it was created on; the review and delete
  // requests below use this path.
  const std::string linkPath = downPath + "/links/" + std::to_string(idOf(derives));
  EXPECT_EQ(call("POST", links, "/requirements/" + std::to_string(test) + "/links",
                 bj::serialize(bj::object{{"role", "verifies"}, {"target_id", down}}))
                .status,
            201);
  EXPECT_EQ(call("POST", links, upPath + "/links",
                 bj::serialize(bj::object{{"role", "relates"}, {"target_id", test}}))
                .status,
            201);
  // down already derives from up, so up deriving from down would close the loop up, down, up.
  EXPECT_EQ(call("POST", links, upPath + "/links",
                 bj::serialize(bj::object{{"role", "derives"}, {"target_id", down}}))
                .status,
            422);  // a cycle
  // The upstream's new version makes the link suspect; the list, history and summary show it.
  auto record = json(call("GET", "/requirements/{id}", upPath));
  bj::object status{{"status", "inactive"}, {"version", record.at("version")}};
  ASSERT_EQ(
      call("PATCH", "/requirements/{id}/status", upPath + "/status", bj::serialize(status)).status,
      200);
  auto list = getAndHead(links, downPath + "/links");
  ASSERT_EQ(list.status, 200);
  // The link down made itself and the one test made towards it: the list covers both directions.
  EXPECT_EQ(json(list).at("items").as_array().size(), 2u);
  // Only the status and the form of the answer are checked here, since other tests may leave
  // requirements that match as well.
  EXPECT_EQ(call("GET", "/requirements", "/requirements?suspect=true&linked=unverified").status,
            200);
  EXPECT_EQ(call("GET", "/requirements/navigation/{id}",
                 "/requirements/navigation/" + std::to_string(down) + "?suspect=true")
                .status,
            200);
  auto history = call("GET", "/requirements/{id}/revisions", upPath + "/revisions");
  // This fits the creation, the two links up takes part in, and the status change; the refused
  // cycle leaves no entry.
  EXPECT_EQ(json(history).at("total"), 4);
  EXPECT_EQ(getAndHead("/requirements/{id}/trace", upPath + "/trace?direction=down&depth=5").status,
            200);
  EXPECT_EQ(getAndHead("/requirements/{id}/trace", downPath + "/trace?direction=up").status, 200);
  EXPECT_EQ(getAndHead("/trace/summary", "/trace/summary").status, 200);
  const std::string review = "/requirements/{id}/links/{link_id}/review";
  // The body is optional, so the review is sent once with an empty object and once with nothing.
  // Both must come before the deletion, after which the link is not found.
  EXPECT_EQ(call("POST", review, linkPath + "/review", "{}").status, 200);
  EXPECT_EQ(call("POST", review, linkPath + "/review").status, 200);
  EXPECT_EQ(call("DELETE", "/requirements/{id}/links/{link_id}", linkPath).status, 200);
  EXPECT_EQ(call("DELETE", "/requirements/{id}/links/{link_id}", linkPath).status, 404);
  // The trace workbook of the three: what links remain, as a list and a matrix.
  EXPECT_EQ(call("POST", "/trace/export", "/trace/export",
                 bj::serialize(bj::object{{"ids", bj::array{up, down, test}}}))
                .status,
            200);
  expectAllExercised("links");
}

TEST_F(ApiDescriptionTest, Baselines) {
  const int64_t platform =
      createDict("platforms", {{"name", fresh("基线平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("基线机型 ")}, {"enabled", true}});
  // Created before the baseline, so that the baseline holds it; the comparison and the export by
  // id below depend on this.
  const int64_t first = createRequirement(requirementBody(platform, model, {}));
  const std::string name = fresh("基线 ");
  auto created = call("POST", "/baselines", "/baselines",
                      bj::serialize(bj::object{{"name", name}, {"description", "说明"}}));
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string path = "/baselines/" + std::to_string(idOf(created));
  // The name is already taken by the first baseline.
  EXPECT_EQ(
      call("POST", "/baselines", "/baselines", bj::serialize(bj::object{{"name", name}})).status,
      409);
  // The first baseline was created without a filter and this one with one, so both forms of the
  // request are covered. It also serves as the other side of a comparison.
  auto other = call(
      "POST", "/baselines", "/baselines",
      bj::serialize(bj::object{{"name", fresh("基线 ")}, {"filter", bj::object{{"status", ""}}}}));
  ASSERT_EQ(other.status, 201) << other.body;
  const std::string otherID = std::to_string(idOf(other));
  EXPECT_EQ(getAndHead("/baselines", "/baselines?page_size=5").status, 200);
  EXPECT_EQ(getAndHead("/baselines/{id}", path).status, 200);
  EXPECT_EQ(getAndHead("/baselines/{id}", "/baselines/999999").status, 404);
  // Many filters at once, to see that the operation takes them. The keyword may well leave no
  // rows, so just the status is asked for.
  EXPECT_EQ(getAndHead("/baselines/{id}/requirements",
                       path + "/requirements?sort_by=name&platform_ids=" +
                           std::to_string(platform) + "&keyword=x&suspect=true")
                .status,
            200);
  auto page = getAndHead("/baselines/{id}/requirements", path + "/requirements");
  ASSERT_EQ(page.status, 200);
  // A lower bound, because requirements of other tests in the shared database may be in the
  // baseline too.
  EXPECT_GE(json(page).at("total").as_int64(), 1);
  // Switched off since: no longer among the baseline's filter's matches today.
  auto record = json(call("GET", "/requirements/{id}", "/requirements/" + std::to_string(first)));
  bj::object status{{"status", "inactive"}, {"version", record.at("version")}};
  ASSERT_EQ(call("PATCH", "/requirements/{id}/status",
                 "/requirements/" + std::to_string(first) + "/status", bj::serialize(status))
                .status,
            200);
  auto compared = getAndHead("/baselines/{id}/compare", path + "/compare");
  ASSERT_EQ(compared.status, 200);
  // An exact count works even in a shared database: between the creation of the baseline and this
  // comparison no other requirement is changed.
  EXPECT_EQ(json(compared).at("counts").at("removed").as_int64(), 1);
  // A comparison is made with another baseline or, without the parameter, with today's
  // requirements. A value that is no number is refused.
  EXPECT_EQ(getAndHead("/baselines/{id}/compare", path + "/compare?with=" + otherID).status, 200);
  EXPECT_EQ(getAndHead("/baselines/{id}/compare", path + "/compare?with=x").status, 422);
  // An empty object exports without a selection, the second request names the ids.
  EXPECT_EQ(call("POST", "/baselines/{id}/export", path + "/export", "{}").status, 200);
  EXPECT_EQ(call("POST", "/baselines/{id}/export", path + "/export",
                 bj::serialize(bj::object{{"ids", bj::array{first}}}))
                .status,
            200);
  EXPECT_EQ(call("PATCH", "/baselines/{id}", path,
                 bj::serialize(bj::object{{"name", fresh("改名 ")}, {"description", ""}}))
                .status,
            200);
  // Comes last because the requests above need the baseline; the repeated delete no longer finds
  // it.
  EXPECT_EQ(call("DELETE", "/baselines/{id}", path).status, 200);
  EXPECT_EQ(call("DELETE", "/baselines/{id}", path).status, 404);
  expectAllExercised("baselines");
}

TEST_F(ApiDescriptionTest, Documents) {
  const auto text = upload("notes.txt", "第一行\n", false);
  EXPECT_TRUE(text.at("expires_at").is_string());
  const auto markdown = upload("readme.md", "# Title\n\n- [x] done\n", true);
  EXPECT_TRUE(markdown.at("expires_at").is_null());
  // 15 bytes long, which the ranges below count on: bytes 0-3 are "%PDF", bytes 0-1 and 4-5 are
  // "%P" and "-1", and 9999 lies past the end.
  const auto pdf = upload("report.pdf", "%PDF-1.4\n%%EOF\n", true);
  // Stays without a link, so that it can be deleted at the end.
  const auto unlinked = upload("drop.txt", "x", false);
  const auto id = [](const bj::value& d) { return std::to_string(d.at("id").as_int64()); };

  const int64_t platform =
      createDict("platforms", {{"name", fresh("文档平台 ")}, {"enabled", true}});
  const int64_t model = createDict("models", {{"name", fresh("文档机型 ")}, {"enabled", true}});
  // Links the text and the markdown file. The single reference found for the markdown, and the
  // conflict on deleting the text, come from this.
  createRequirement(requirementBody(platform, model, {text.at("id"), markdown.at("id")}));

  // The last query looks for README in capitals and still has to find readme.md.
  for (const char* query : {"", "?view=management", "?retained=true&q=README&page=1"}) {
    auto list = getAndHead("/documents", std::string("/documents") + query);
    EXPECT_EQ(list.status, 200) << query;
    EXPECT_FALSE(json(list).at("items").as_array().empty()) << query;
  }
  auto refs =
      getAndHead("/documents/{id}/requirements", "/documents/" + id(markdown) + "/requirements");
  EXPECT_EQ(json(refs).at("total"), 1);
  // The library holds readme.md: a file of the same name, size and content is found.
  const std::string readme = "# Title\n\n- [x] done\n";
  auto same = getAndHead("/documents/matches",
                         "/documents/matches?name=readme.md&size=" + std::to_string(readme.size()) +
                             "&sha256=" + vantrel::crypto::sha256Hex(readme));
  EXPECT_FALSE(json(same).at("items").as_array().empty());

  // Three kinds of file, as the preview may choose its media type by kind. Whichever it sends has
  // to be described.
  for (const auto* d : {&text, &markdown, &pdf}) {
    const std::string base = "/documents/" + id(*d);
    auto get = call("GET", "/documents/{id}/preview", base + "/preview");
    EXPECT_EQ(get.status, 200);
    // HEAD answers the headers of the GET: the same type, and its length or none.
    auto head = call("HEAD", "/documents/{id}/preview", base + "/preview");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type")) << base;
    if (head.hasHeader("Content-Length")) {
      EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length")) << base;
    }
    EXPECT_EQ(getAndHead("/documents/{id}/download", base + "/download").status, 200);
  }
  // Ranges and conditional requests on the two file operations, GET and HEAD: every answer
  // must name a media type and headers that its status declares.
  const auto lastModified =
      call("HEAD", "/documents/{id}/preview", "/documents/" + id(pdf) + "/preview")
          .header("Last-Modified");
  // The conditional cases need a real date: servers ignore an invalid one, and the 304 answers
  // would become 200.
  ASSERT_FALSE(lastModified.empty());
  // One request on the PDF and what it must give. The failure message prints the first header, so
  // a case needs at least one.
  struct Transfer {
    const char* method;
    const char* operation;
    Headers headers;
    int status;
    const char* mediaType;  // "" for none
  };
  // One range is answered in the file's own type, two ranges as multipart/byteranges. The date in
  // 2001 is older than the upload: with If-Range the range is dropped and the whole file sent,
  // with If-Unmodified-Since the condition fails. "*" in If-None-Match matches whatever exists, so
  // the answer is 304, while an unknown tag in If-Match gives 412.
  const Transfer transfers[] = {
      {"GET", "download", {{"Range", "bytes=0-3"}}, 206, "application/pdf"},
      {"GET", "download", {{"Range", "bytes=0-1,4-5"}}, 206, "multipart/byteranges"},
      {"GET", "preview", {{"Range", "bytes=0-3"}}, 206, "application/pdf"},
      {"GET", "preview", {{"Range", "bytes=0-1,4-5"}}, 206, "multipart/byteranges"},
      {"HEAD", "preview", {{"Range", "bytes=0-1,4-5"}}, 206, "multipart/byteranges"},
      {"GET", "preview", {{"Range", "bytes=9999-"}}, 416, "text/plain"},
      {"GET", "download", {{"Range", "bytes=9999-"}}, 416, "text/plain"},
      {"GET",
       "preview",
       {{"Range", "bytes=0-3"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}},
       200,
       "application/pdf"},
      {"GET", "download", {{"If-Modified-Since", lastModified}}, 304, ""},
      {"GET", "preview", {{"If-None-Match", "*"}}, 304, ""},
      {"HEAD", "preview", {{"If-Modified-Since", lastModified}}, 304, ""},
      {"GET", "download", {{"If-Unmodified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 412, ""},
      {"GET", "preview", {{"If-Match", "\"other\""}}, 412, ""},
  };
  for (const auto& t : transfers) {
    const std::string op = std::string("/documents/{id}/") + t.operation;
    const std::string target = "/documents/" + id(pdf) + "/" + t.operation;
    // Through call these cases also demand that the request headers are parameters of the
    // operation and that Content-Range, ETag and the like are declared for the status.
    auto r = call(t.method, op, target, "", t.headers);
    EXPECT_EQ(r.status, t.status) << t.method << " " << t.operation << " " << t.headers[0].second;
    std::string type = r.header("Content-Type");
    // These two have no body whose type would matter, so a Content-Type they may still carry is
    // not compared.
    if (r.status == 304 || r.status == 412) type = "";
    // The type is cut at the semicolon because multipart/byteranges carries a boundary parameter.
    EXPECT_EQ(type.substr(0, type.find(';')), t.mediaType) << t.method << " " << t.operation;
  }

  EXPECT_EQ(call("PATCH", "/documents/{id}", "/documents/" + id(text),
                 R"({"original_name":"notes-v2.TXT","retained":true})")
                .status,
            200);
  // The rename does not loosen the link, so the document is still in use.
  EXPECT_EQ(call("DELETE", "/documents/{id}", "/documents/" + id(text)).status, 409);  // linked
  EXPECT_EQ(call("DELETE", "/documents/{id}", "/documents/" + id(unlinked)).status, 200);
  expectAllExercised("documents");
}

TEST_F(ApiDescriptionTest, SettingsExchange) {
  // Makes sure the exported platform list has an entry to change, even when this test runs alone.
  createDict("platforms", {{"name", fresh("设置平台 ")}, {"enabled", true}});
  EXPECT_EQ(getAndHead("/settings/schema", "/settings/schema").status, 200);
  auto exported = getAndHead("/settings/export", "/settings/export");
  ASSERT_EQ(exported.status, 200);

  // The exported file with one entry changed and one added gives a plan with both kinds of
  // change line.
  bj::value file = json(exported);
  // A reference into the file, so the edits below change what is sent.
  auto& platforms = file.at("data").at("platforms").as_array();
  ASSERT_FALSE(platforms.empty());
  platforms[0].at("sort_order") = 42;
  platforms.push_back(
      bj::object{{"code", fresh("board-")}, {"name", fresh("新平台 ")}, {"enabled", false}});
  file.at("data").at("section_tags").as_array().push_back(bj::value(fresh("新专项 ")));
  // Takes a copy of the file, so the edits have to be finished before this line.
  bj::object body{{"configuration", file}};
  auto preview =
      call("POST", "/settings/import/preview", "/settings/import/preview", bj::serialize(body));
  ASSERT_EQ(preview.status, 200);
  // Three lines: the changed sort order, the added platform and the added section tag.
  EXPECT_EQ(json(preview).at("changes").as_array().size(), 3u) << preview.body;

  // The revision ties the import to the state the preview was made from. The first import changes
  // that state, so the same number is outdated for the second.
  body["expected_revision"] = json(preview).at("revision");
  EXPECT_EQ(call("POST", "/settings/import", "/settings/import", bj::serialize(body)).status, 200);
  // Applying again with the old revision is a described conflict.
  EXPECT_EQ(call("POST", "/settings/import", "/settings/import", bj::serialize(body)).status, 409);
  expectAllExercised("settings");
}
