// The Origin rule over every state-changing operation of the API: a foreign or malformed
// Origin is refused with 403 before the handler runs, so nothing stored changes (database rows
// and files in the data directory), while the same request from the service's own origin, under
// any scheme, goes through.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/process.h"
#include "support/requirement_body.h"
#include "support/shared_service.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Outcome text that describeOutcome must give for a refused call. Comparing the whole string pins
// the status and the message together, so a 403 given for some other reason does not count.
const std::string kRefused = "403 origin 请求来源不匹配";

// One request to an operation of the description ("POST /documents"), with a body that the
// service accepts when the Origin is right.
struct Call {
  // The method, one space, then the path template. The test cuts the method off at the first space
  // and compares the whole string with the operations of /openapi.json, so placeholders must be
  // spelled as they are there.
  std::string operation;
  std::string target;  // below /api/v1
  std::string body;
  // Headers the operation needs besides Origin. The test adds Origin to a copy, so the same list
  // serves every attempt.
  Headers headers;
  int accepted;  // the status it gets from the right origin
};

// Everything the service keeps: every row of every table, and every file under the data
// directory but the database's own.
struct Stored {
  // One "table: row" string per row, kept sorted because differences() runs std::set_difference
  // over it.
  std::vector<std::string> rows;
  // Path relative to the data directory, mapped to the file's content, or to a marker for a
  // directory.
  std::map<std::string, std::string> files;
  bool operator==(const Stored&) const = default;
};

// Takes a snapshot of the data directory while the service runs. Two snapshots around a group of
// requests show whether any of them left a trace.
Stored stored(const std::string& dataDir) {
  Stored s;
  TestDb db(dataDir + "/app.db");
  // The table names come from the schema itself, so a table added later is compared without a
  // change here. SQLite's own sqlite_sequence is listed too when a table uses AUTOINCREMENT, so
  // even a consumed number would show.
  for (const auto& table :
       db.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    for (const auto& row : db.rows("SELECT * FROM \"" + table + "\"")) {
      // The table name in front keeps equal rows of two tables apart once they share one list.
      s.rows.push_back(table + ": " + row);
    }
  }
  // The SELECT has no ORDER BY, so SQLite promises no row order; sorting makes two snapshots
  // comparable.
  std::sort(s.rows.begin(), s.rows.end());
  for (const auto& entry : fs::recursive_directory_iterator(dataDir)) {
    const std::string name = fs::relative(entry.path(), dataDir).string();
    // A prefix match, so that SQLite's companions such as app.db-wal and app.db-shm are left out
    // as well. They can change when no row does. The name is relative, so this concerns the top
    // level of the data directory.
    if (name.starts_with("app.db")) continue;
    // Directories are recorded too, so that an empty one left behind by a refused upload would be
    // noticed.
    s.files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "<dir>";
  }
  return s;
}

// Lists what changed between two snapshots, one line per change, and returns an empty string when
// they match. The test compares the result with "", so a failure names the rows and files instead
// of printing both snapshots.
std::string differences(const Stored& before, const Stored& after) {
  std::string out;
  std::vector<std::string> gone, added;
  // Duplicates are counted: a row present twice before and once after is reported as gone once. An
  // updated row appears as its old text gone and its new text added.
  std::set_difference(before.rows.begin(), before.rows.end(), after.rows.begin(), after.rows.end(),
                      std::back_inserter(gone));
  std::set_difference(after.rows.begin(), after.rows.end(), before.rows.begin(), before.rows.end(),
                      std::back_inserter(added));
  for (const auto& r : gone) out += "  row gone: " + r + "\n";
  for (const auto& r : added) out += "  row added: " + r + "\n";
  for (const auto& [name, content] : after.files) {
    auto it = before.files.find(name);
    if (it == before.files.end())
      out += "  file added: " + name + "\n";
    else if (it->second != content)
      out += "  file changed: " + name + "\n";
  }
  // The loop above walks the files of the later snapshot and so cannot see a file that has
  // disappeared; this one finds those.
  for (const auto& [name, content] : before.files) {
    if (!after.files.count(name)) out += "  file gone: " + name + "\n";
  }
  return out;
}

class OriginCheckTest : public SharedServiceTest {
 protected:
  // Throws when the body is not JSON, so an unexpected reply ends the test there instead of being
  // read as an empty value.
  static bj::value json(const HttpResponse& r) { return bj::parse(r.body); }
  static std::string str(const bj::value& v) { return bj::serialize(v); }

  // The first entry of a dictionary, renamed: a valid update body for it.
  static Call renameFirst(const std::string& resource) {
    auto entries = json(call("GET", "/" + resource)).as_array();
    EXPECT_FALSE(entries.empty()) << resource;
    // The empty Call has an empty operation, which the test's ASSERT_FALSE catches before any
    // request is sent with it.
    if (entries.empty()) return {};
    // The body starts from the whole entry as the service returned it, so fields other than the
    // name go back unchanged.
    bj::object entry = entries[0].as_object();
    const std::string id = std::to_string(entry["id"].as_int64());
    // The suffix makes the name differ from the stored one, so a request that slipped through
    // would alter a row and show up in the snapshot.
    entry["name"] = std::string(entry["name"].as_string()) + " 改";
    return {"PUT /" + resource + "/{id}", "/" + resource + "/" + id, str(entry), {}, 200};
  }
  static bj::object requirementBody(const std::string& key) {
    // The namespace must be written out: inside the class, the plain name finds this one-parameter
    // member and the three-argument call would not compile.
    return testing_support::requirementBody(key, "来源检查 " + key, "<p>默认描述</p>");
  }
  // Stores a document as setup for the document operations and returns its ID, or 0 after
  // recording a failure when the upload is not answered with 201.
  static int64_t upload(const std::string& name) {
    auto r =
        call("POST", "/documents", fileForm(name, "内容\n"), {{"Content-Type", formContentType()}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? json(r).at("id").as_int64() : 0;
  }

  // One call per state-changing operation, each built just before its turn so that it sees
  // what the calls before it changed (a settings revision, a requirement version).
  static std::vector<std::function<Call()>> calls() {
    // The order of the rows matters, since later ones build on what earlier ones left. Setup
    // requests inside the lambdas pass no Origin and run before the test takes its snapshot, so
    // what they create is not mistaken for a change by a refused request.
    std::vector<std::function<Call()>> out;
    // A settings file with one more platform than the service has.
    auto changedSettings = [] {
      // The file is exported anew at each use, so it reflects the settings of that moment and
      // differs from them by the added platform.
      bj::value file = json(call("GET", "/settings/export"));
      file.at("data")
          .at("platforms")
          .as_array()
          .push_back(bj::object{{"code", "origin-board"}, {"name", "来源平台"}, {"enabled", true}});
      return bj::object{{"configuration", file}};
    };
    // The capture by value copies the helper lambda into the closure. The closures run after
    // calls() has returned, when a reference to a local would dangle.
    out.push_back([=] {
      return Call{"POST /settings/import/preview",
                  "/settings/import/preview",
                  str(changedSettings()),
                  {},
                  200};
    });
    out.push_back([=] {
      bj::object body = changedSettings();
      // The import must name the revision that its preview reported. The refused attempts come
      // between this preview and the accepted import, which still gets its 200 because none of
      // them moves the revision on.
      auto plan = call("POST", "/settings/import/preview", str(body));
      EXPECT_EQ(plan.status, 200) << plan.body;
      body["expected_revision"] = json(plan).at("revision");
      return Call{"POST /settings/import", "/settings/import", str(body), {}, 200};
    });
    const std::pair<const char*, bj::object> dicts[] = {
        {"functional-domains", {{"code", "ORIGIN"}, {"name", "来源功能域"}}},
        {"platforms", {{"name", "来源平台二"}}},
        {"models", {{"name", "来源机型"}}},
        {"requirement-types", {{"name", "来源类型"}}},
    };
    // Creating comes before renaming for each dictionary, so renameFirst() finds at least one
    // entry even where the service starts with none. The create body is fixed text and is
    // serialized now; the rename body is read from the service at its turn.
    for (const auto& [resource, created] : dicts) {
      const std::string r = resource;
      const std::string body = str(created);
      out.push_back([=] { return Call{"POST /" + r, "/" + r, body, {}, 200}; });
      out.push_back([=] { return renameFirst(r); });
    }
    out.push_back([] {
      return Call{
          "POST /requirements", "/requirements", str(requirementBody("origin-create")), {}, 201};
    });
    out.push_back([] {
      auto created = call("POST", "/requirements", str(requirementBody("origin-update")));
      EXPECT_EQ(created.status, 201) << created.body;
      const auto id = std::to_string(json(created).at("id").as_int64());
      // An update body is a creation body without submission_key and with the version being
      // edited. A requirement just created is at version 1. The key passed here is erased again,
      // so its value does not matter.
      bj::object body = requirementBody("unused");
      body.erase("submission_key");
      body["version"] = 1;
      body["name"] = "来源检查 改名";
      return Call{"PUT /requirements/{id}", "/requirements/" + id, str(body), {}, 200};
    });
    out.push_back([] {
      auto created = call("POST", "/requirements", str(requirementBody("origin-status")));
      const auto id = std::to_string(json(created).at("id").as_int64());
      return Call{"PATCH /requirements/{id}/status",
                  "/requirements/" + id + "/status",
                  R"({"status":"inactive","version":1})",
                  {},
                  200};
    });
    out.push_back([] {
      auto created = call("POST", "/requirements", str(requirementBody("origin-restore")));
      const auto id = std::to_string(json(created).at("id").as_int64());
      // The two ones differ in meaning: the 1 in the path is the revision to bring back, the 1 in
      // the body is the requirement's current version.
      return Call{"POST /requirements/{id}/revisions/{version}/restore",
                  "/requirements/" + id + "/revisions/1/restore",
                  R"({"version":1})",
                  {},
                  200};
    });
    out.push_back([] {
      auto created = call("POST", "/requirements", str(requirementBody("origin-draft")));
      const auto id = std::to_string(json(created).at("id").as_int64());
      bj::object draft = requirementBody("origin-draft");
      draft.erase("submission_key");
      draft["version"] = 1;
      draft["name"] = "来源检查 草稿";
      // Listed because it is a POST: stateChangingOperations() goes by the method, not by whether
      // the operation stores anything. The same holds for the export rows.
      return Call{"POST /requirements/{id}/compare-draft",
                  "/requirements/" + id + "/compare-draft",
                  str(draft),
                  {},
                  200};
    });
    // Two requirements and a derives link between them, for the link operations.
    auto linkedPair = [](const std::string& key) {
      // Both requirements take their keys from the caller's key, so each row that needs a link
      // gets a pair of its own. The result is the ID of the requirement that owns the link, then
      // the link's ID, both as text for the path.
      auto down = call("POST", "/requirements", str(requirementBody(key + "-down")));
      auto up = call("POST", "/requirements", str(requirementBody(key + "-up")));
      const auto downID = std::to_string(json(down).at("id").as_int64());
      const auto upID = json(up).at("id").as_int64();
      auto link = call("POST", "/requirements/" + downID + "/links",
                       str(bj::object{{"role", "derives"}, {"target_id", upID}}));
      EXPECT_EQ(link.status, 201) << link.body;
      return std::pair{downID, std::to_string(json(link).at("id").as_int64())};
    };
    out.push_back([] {
      auto down = call("POST", "/requirements", str(requirementBody("origin-link-down")));
      auto up = call("POST", "/requirements", str(requirementBody("origin-link-up")));
      const auto id = std::to_string(json(down).at("id").as_int64());
      // Setup stops at the two requirements here; making the link is the request under test.
      return Call{"POST /requirements/{id}/links",
                  "/requirements/" + id + "/links",
                  str(bj::object{{"role", "derives"}, {"target_id", json(up).at("id")}}),
                  {},
                  201};
    });
    out.push_back([=] {
      auto [id, link] = linkedPair("origin-unlink");
      // A deletion works once. Had a refused attempt removed the link, the final request from the
      // right origin would have nothing left to delete.
      return Call{"DELETE /requirements/{id}/links/{link_id}",
                  "/requirements/" + id + "/links/" + link,
                  "",
                  {},
                  200};
    });
    out.push_back([=] {
      auto [id, link] = linkedPair("origin-review");
      return Call{"POST /requirements/{id}/links/{link_id}/review",
                  "/requirements/" + id + "/links/" + link + "/review",
                  "{}",
                  {},
                  200};
    });
    out.push_back([] {
      return Call{"POST /requirements/export",
                  "/requirements/export",
                  R"({"filter":{"status":"active"}})",
                  {},
                  200};
    });
    out.push_back([] {
      return Call{
          "POST /trace/export", "/trace/export", R"({"filter":{"status":"active"}})", {}, 200};
    });
    // A baseline of the active requirements the rows above made, for the baseline operations.
    auto baseline = [](const std::string& name) {
      auto created = call("POST", "/baselines", str(bj::object{{"name", name}}));
      EXPECT_EQ(created.status, 201) << created.body;
      return std::to_string(json(created).at("id").as_int64());
    };
    out.push_back([] {
      return Call{"POST /baselines", "/baselines", R"({"name":"来源检查 新建"})", {}, 201};
    });
    out.push_back([=] {
      return Call{"PATCH /baselines/{id}",
                  "/baselines/" + baseline("来源检查 改名"),
                  R"({"name":"来源检查 已改名"})",
                  {},
                  200};
    });
    out.push_back([=] {
      return Call{"DELETE /baselines/{id}", "/baselines/" + baseline("来源检查 删除"), "", {}, 200};
    });
    out.push_back([=] {
      return Call{"POST /baselines/{id}/export",
                  "/baselines/" + baseline("来源检查 导出") + "/export",
                  "{}",
                  {},
                  200};
    });
    out.push_back([] {
      // The one row with a header of its own: a multipart body cannot be read without the boundary
      // named in its Content-Type.
      return Call{"POST /documents",
                  "/documents?retain=true",
                  fileForm("来源.txt", "内容\n"),
                  {{"Content-Type", formContentType()}},
                  201};
    });
    out.push_back([] {
      const auto id = std::to_string(upload("patched.txt"));
      return Call{"PATCH /documents/{id}",
                  "/documents/" + id,
                  R"({"original_name":"renamed.txt","retained":true})",
                  {},
                  200};
    });
    out.push_back([] {
      const auto id = std::to_string(upload("deleted.txt"));
      return Call{"DELETE /documents/{id}", "/documents/" + id, "", {}, 200};
    });
    return out;
  }

  // "METHOD /path" of every operation the description lists that is not a GET or HEAD.
  static std::set<std::string> stateChangingOperations() {
    std::set<std::string> ops;
    const bj::value doc = json(call("GET", "/openapi.json"));
    for (const auto& [path, item] : doc.at("paths").as_object()) {
      // The keys of a path item are lower-case methods, and possibly "parameters", which holds
      // shared parameters and is no operation. For example, "post" under "/documents" becomes
      // "POST /documents", the form used in Call.
      for (const auto& [method, op] : item.as_object()) {
        std::string m(method);
        // The cast to unsigned char is required because std::toupper is undefined for negative
        // char values.
        for (auto& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (m == "GET" || m == "HEAD" || m == "PARAMETERS") continue;
        ops.insert(m + " " + std::string(path));
      }
    }
    return ops;
  }
};

}  // namespace

TEST_F(OriginCheckTest, ForeignOrMalformedOriginChangesNothing) {
  const std::string host = "127.0.0.1:" + std::to_string(port());
  // Many entries contain the right host and port, so a prefix or substring comparison would let
  // them through. With port 8080, appending "0" gives port 80800, and in the form with
  // "@evil.example" the right address is merely the user part of another host. The localhost and
  // [::1] forms name the same machine differently and are refused too.
  const std::string refusedOrigins[] = {
      // Another site.
      "http://evil.example",
      "http://127.0.0.1",
      "http://127.0.0.1:1",
      "http://localhost:" + std::to_string(port()),
      "http://[::1]:" + std::to_string(port()),
      "http://" + host + "0",
      // The service's host and port with something that makes the value no URL, or another one.
      "http://" + host + ".evil.example",
      "http://" + host + ":80",
      "http://" + host + "x",
      "http://user@" + host,
      "http://" + host + "@evil.example",
      "http://" + host + "?x=1",
      "http://" + host + "/?x=1",
      "http://" + host + "#top",
      "http://" + host + "/a b",
      "http://" + host + "/%zz",
      "http://" + host + "\\",
      "//" + host,
      "http:" + host,
      host,
      "null",
      "http://",
  };
  // The https entry differs from the service's address in its scheme and its trailing slash;
  // neither may cause a refusal.
  const std::string acceptedOrigins[] = {"http://" + host, "https://" + host + "/"};

  std::set<std::string> covered;
  for (const auto& next : calls()) {
    // This local hides the fixture's call(), hence the qualified SharedServiceTest::call below.
    const Call call = next();
    SCOPED_TRACE(call.operation);
    ASSERT_FALSE(call.operation.empty());
    covered.insert(call.operation);
    const std::string method = call.operation.substr(0, call.operation.find(' '));

    // Must follow next(), whose setup requests write rows and files of their own.
    const Stored before = stored(service().dataDir());
    for (const auto& origin : refusedOrigins) {
      Headers headers = call.headers;
      headers.emplace_back("Origin", origin);
      EXPECT_EQ(describeOutcome(SharedServiceTest::call(method, call.target, call.body, headers)),
                kRefused)
          << "Origin: " << origin;
    }
    // One comparison covers the whole list of origins. If it fails, the trace names the operation
    // but not which Origin got through.
    EXPECT_EQ(differences(before, stored(service().dataDir())), "");

    // The same request from the service's own origin is carried out.
    Headers headers = call.headers;
    // The operation was inserted above, so the size is 1 for the first call, which takes the https
    // form, and 2 for the second, which takes the http form. The forms keep alternating as long as
    // no operation is listed twice.
    headers.emplace_back("Origin", acceptedOrigins[covered.size() % 2]);
    auto r = SharedServiceTest::call(method, call.target, call.body, headers);
    // Success here also shows that the request itself was valid, so the refusals above were due to
    // the Origin alone.
    EXPECT_EQ(r.status, call.accepted) << r.body;
  }
  // A new state-changing operation needs its row above.
  std::string missing;
  // Names all operations without a row at once. The check runs one way: a row whose operation is
  // absent from the description is not reported.
  for (const auto& op : stateChangingOperations()) {
    if (!covered.count(op)) missing += "  " + op + "\n";
  }
  EXPECT_EQ(missing, "");
}

TEST_F(OriginCheckTest, ReadsAndRequestsWithoutOriginPass) {
  // One of the forms refused above for state-changing calls, so the 200 shows that the method
  // makes the difference.
  const std::string foreign = "http://127.0.0.1:" + std::to_string(port()) + ".evil.example";
  for (const char* method : {"GET", "HEAD"}) {
    auto r = call(method, "/health", "", {{"Origin", foreign}});
    EXPECT_EQ(r.status, 200) << method;
  }
  auto r = call("POST", "/platforms", R"({"name":"无来源平台"})");
  EXPECT_EQ(r.status, 200) << r.body;
  // An empty Origin counts as none.
  r = call("POST", "/platforms", R"({"name":"空来源平台"})", {{"Origin", ""}});
  EXPECT_EQ(r.status, 200) << r.body;
}
