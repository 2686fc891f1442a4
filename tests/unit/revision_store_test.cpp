// The revisions table beside the schema: a database written by this build stays one that the
// program before it opens and writes, and what that program wrote shows as a gap and a first
// known revision, recorded by a save or by the start-up pass.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/stop.h"
#include "support/fake_http.h"
#include "support/process.h"

namespace vantrel {
namespace {

namespace bj = boost::json;

struct Answer {
  int status = 0;
  std::string body;
};

// Runs one request through the application in-process and returns what was written to the
// recorder. The path is given without the /api/v1 prefix, and a query after '?' is split off:
// "/x?page=2" becomes path "/api/v1/x" with raw query "page=2".
Answer serve(app::App& application, const std::string& method, const std::string& path,
             const std::string& body = "") {
  const size_t q = path.find('?');
  testing_support::FakeRequest r(body, method, "/api/v1" + path.substr(0, q));
  if (q != std::string::npos) r.request.rawQuery = path.substr(q + 1);
  testing_support::RecordingWriter w;
  application.serveHTTP(w, r.request);
  return {w.status, w.body};
}

// The statements the program before this one runs on the file: its start-up, then its writes.
class OlderProgram {
 public:
  // foreign_keys and busy_timeout hold for one connection, so they are set again on each open. IF
  // NOT EXISTS leaves a migrations table that is already there as it is.
  explicit OlderProgram(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    for (const char* sql :
         {"PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL", "PRAGMA busy_timeout=5000",
          "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY)"}) {
      one(sql);
    }
  }
  ~OlderProgram() { sqlite3_close(db_); }
  // Runs one statement with a single step, which is enough for a write or for a query where the
  // first column of the first row is wanted. No row or a NULL comes back as an empty string.
  std::string one(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      // Copied before the finalize below, which frees the text.
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    // Finalize returns the error of a failed step, so a write that did not go through is caught
    // here.
    EXPECT_EQ(sqlite3_finalize(st), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    return out;
  }
  // A save as that program makes it: the row and its sections, the version raised.
  void save(int64_t id, const std::string& name) {
    const std::string rid = std::to_string(id);
    // Takes the write lock at once and keeps the row and its sections in one transaction. Nothing
    // in it writes a revision, and that is what leaves the gap looked for later.
    one("BEGIN IMMEDIATE");
    // name goes into the SQL text as it is, so it must hold no single quote.
    one("UPDATE requirements SET name='" + name + "',version=version+1 WHERE id=" + rid);
    one("DELETE FROM description_sections WHERE requirement_id=" + rid);
    one("INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
        "sort_order) VALUES(" +
        rid + ",1,'<p>" + name + "</p>','" + name + "',0)");
    one("COMMIT");
  }

 private:
  sqlite3* db_ = nullptr;
};

const std::string kCreate =
    R"({"submission_key":"%","domain_id":1,"name":"需求","status":"active","type_id":1,)"
    R"("registered_on":"2026-01-01","sections":[{"is_default":true,"content_html":"<p>起点</p>"}]})";

// Puts key in place of the '%' in kCreate, which must stay the first '%' of the template.
std::string createBody(const std::string& key) {
  std::string body = kCreate;
  return body.replace(body.find('%'), 1, key);
}

bj::array items(app::App& application, int64_t id) {
  auto r = serve(application, "GET", "/requirements/" + std::to_string(id) + "/revisions");
  EXPECT_EQ(r.status, 200) << r.body;
  return bj::parse(r.body).at("items").as_array();
}

TEST(RevisionStore, OlderProgramOpensTheDatabaseAndItsWritesShowAsGaps) {
  testing_support::TempDir dir;
  const std::string logPath = dir.path() + "/log";
  const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(logFd, 0);
  Logger logger(logFd);
  app::Config config;
  config.DataDir = dir.path() + "/data";
  {
    // This scope closes the application before the older program opens the same file. Requirements
    // 1 and 2 are left at version 1, each with a created revision.
    auto opened = app::App::Open(config, logger);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    for (const char* key : {"a", "b"}) {
      ASSERT_EQ(serve(**opened, "POST", "/requirements", createBody(key)).status, 201);
    }
    ASSERT_TRUE((*opened)->Close().ok());
  }
  {
    OlderProgram older(config.DataDir + "/app.db");
    EXPECT_EQ(older.one("SELECT COALESCE(MAX(version),0) FROM schema_migrations"),
              std::to_string(app::kSchemaVersion));
    EXPECT_EQ(older.one("PRAGMA integrity_check"), "ok");
    // Two saves raise the version from 1 to 3. The state of version 2 is overwritten before a
    // revision of it is recorded, which gives the gap from 2 to 2 expected below.
    for (int64_t id : {1, 2}) {
      older.save(id, "旧程序一");
      older.save(id, "旧程序二");
    }
    EXPECT_EQ(older.one("PRAGMA integrity_check"), "ok");
  }

  auto opened = app::App::Open(config, logger);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  app::App& application = **opened;
  // A save before the start-up pass reached the requirement keeps the state it found first.
  auto current = bj::parse(serve(application, "GET", "/requirements/1").body).as_object();
  // The version the older program left: 1 from the creation plus its two saves.
  current["version"] = 3;
  for (const char* readOnly : {"id", "requirement_code", "domain_name", "type_name", "created_at",
                               "updated_at", "platforms", "models", "documents"}) {
    current.erase(readOnly);
  }
  current["name"] = "这一版";
  ASSERT_EQ(serve(application, "PUT", "/requirements/1", bj::serialize(current)).status, 200);

  // The pass records the other one, and only it.
  Stop stop;
  // Requirement 1 already had version 3 recorded by the save above, so requirement 2 is the one
  // left for the pass.
  application.RecordFirstRevisions(stop);
  application.RecordFirstRevisions(stop);  // a second start finds nothing left

  struct Expected {
    int64_t version;
    const char* kind;
    const char* gap;
  };
  const std::vector<std::pair<int64_t, std::vector<Expected>>> cases = {
      {1,
       {{4, "saved", "null"}, {3, "first_known", R"({"from":2,"to":2})"}, {1, "created", "null"}}},
      {2, {{3, "first_known", R"({"from":2,"to":2})"}, {1, "created", "null"}}},
  };
  for (const auto& [id, expected] : cases) {
    auto got = items(application, id);
    ASSERT_EQ(got.size(), expected.size()) << id;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got[i].at("version"), expected[i].version) << id;
      EXPECT_EQ(got[i].at("kind"), expected[i].kind) << id;
      EXPECT_EQ(got[i].at("unrecorded_before"), bj::parse(expected[i].gap)) << id;
    }
    // Revision 3 holds the text of the second older save, whether it was recorded by a save or by
    // the pass.
    auto known = serve(application, "GET", "/requirements/" + std::to_string(id) + "/revisions/3");
    EXPECT_EQ(bj::parse(known.body).at("sections").as_array()[0].at("content_text"), "旧程序二");
  }
  ASSERT_TRUE(application.Close().ok());
  ::close(logFd);
  const std::string log = testing_support::readFile(logPath);
  // The count is 1 though two requirements had a gap: the one recorded by its own save is not
  // counted.
  EXPECT_NE(log.find("revisions: recorded the first known revision of 1 requirements\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("revisions: recorded the first known revision of 0"), std::string::npos)
      << "a pass with nothing to record is silent: " << log;

  OlderProgram older(config.DataDir + "/app.db");
  EXPECT_EQ(older.one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(older.one("SELECT COALESCE(MAX(version),0) FROM schema_migrations"),
            std::to_string(app::kSchemaVersion));
}

// A service of its own on an empty data directory, opened in-process.
class RevisionStoreApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app::Config config;
    config.DataDir = dir_.path() + "/data";
    auto opened = app::App::Open(config, logger_);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    app_ = std::move(*opened);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, and app_ is then still null.
    if (app_) {
      EXPECT_TRUE(app_->Close().ok());
    }
  }
  // Members are destroyed in reverse order, so the application goes before the logger and the
  // directory it was given.
  testing_support::TempDir dir_;
  Logger logger_{-1};
  std::unique_ptr<app::App> app_;
};

TEST_F(RevisionStoreApp, StartUpPassStopsWhenAsked) {
  app::App& application = *app_;
  ASSERT_EQ(serve(application, "POST", "/requirements", createBody("a")).status, 201);
  {
    auto conn = application.db().acquire();
    // Leaves a requirement without a revision, so the pass would have something to record if it
    // did not stop.
    ASSERT_TRUE(conn->exec("DELETE FROM requirement_revisions").ok());
  }
  Stop stop;
  stop.raise();
  application.RecordFirstRevisions(stop);
  EXPECT_EQ(serve(application, "GET", "/requirements/1/revisions").body,
            R"({"items":[],"total":0,"page":1,"page_size":20})"
            "\n");
}

// A save that rolls back after recording leaves nothing the next revisions are built on.
TEST_F(RevisionStoreApp, RolledBackSaveLeavesTheChainIntact) {
  app::App& application = *app_;
  ASSERT_EQ(serve(application, "POST", "/requirements", createBody("a")).status, 201);
  auto update = [](int64_t version, const std::string& text) {
    return R"({"version":)" + std::to_string(version) +
           R"(,"domain_id":1,"name":"需求","status":"active","type_id":1,)"
           R"("registered_on":"2026-01-01","sections":[{"id":1,"is_default":true,)"
           R"("content_html":"<p>)" +
           text + R"(</p>"}]})";
  };
  // Set before the request is served, so the client counts as gone from the start. The request
  // holds a pointer to the flag, which must outlive it.
  std::atomic<bool> gone{true};
  testing_support::FakeRequest left(update(1, "从未保存"), "PUT", "/api/v1/requirements/1");
  left.request.clientGone = &gone;
  testing_support::RecordingWriter w;
  application.serveHTTP(w, left.request);
  ASSERT_NE(w.status, 200);

  std::vector<std::string> answered = {serve(application, "GET", "/requirements/1").body};
  // A save based on version 1 succeeding shows that the failed one did not raise the version. The
  // three saves make versions 2 to 4, so answered[i] is the state of version i + 1.
  for (int64_t version = 1; version <= 3; ++version) {
    ASSERT_EQ(serve(application, "PUT", "/requirements/1",
                    update(version, "第 " + std::to_string(version) + " 次"))
                  .status,
              200);
    answered.push_back(serve(application, "GET", "/requirements/1").body);
  }
  // A revision read back must equal, byte for byte, what the requirement answered while that
  // version was current.
  for (size_t i = 0; i < answered.size(); ++i) {
    EXPECT_EQ(serve(application, "GET", "/requirements/1/revisions/" + std::to_string(i + 1)).body,
              answered[i])
        << i + 1;
  }
}

}  // namespace
}  // namespace vantrel
