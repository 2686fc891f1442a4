// The document clean-up pass against the real service: a fixture of rows and files is aged by
// hand (expiry instants, modification times), then a restart runs the start-up pass.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/multipart_body.h"
#include "support/own_service.h"
#include "support/process.h"
#include "support/requirement_body.h"
#include "support/test_db.h"

using namespace testing_support;
namespace bj = boost::json;
namespace sfs = std::filesystem;

namespace {

constexpr int64_t kHour = 3600;
const std::string kLongAgo = "2001-01-01T00:00:00Z";

int64_t upload(uint16_t port, const std::string& name, bool retain = false) {
  auto r =
      httpRequest(port, "POST", std::string("/api/v1/documents") + (retain ? "?retain=true" : ""),
                  fileForm(name, "content\n"), {{"Content-Type", formContentType()}});
  EXPECT_EQ(r.status, 201) << r.body;
  return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
}

int64_t createRequirement(uint16_t port, int64_t doc) {
  bj::object b = requirementBody("cleanup-" + std::to_string(doc), "清理 " + std::to_string(doc),
                                 "<p>描述</p>");
  b["document_ids"] = bj::array{doc};
  auto r = httpRequest(port, "POST", "/api/v1/requirements", bj::serialize(b));
  EXPECT_EQ(r.status, 201) << r.body;
  return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
}

// Sets the modification time of `path` to `seconds` ago (without following a link).
void age(const std::string& path, int64_t seconds) {
  const timespec t{time(nullptr) - seconds, 0};
  const timespec times[2] = {t, t};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void writeFile(const std::string& path, int64_t ageSeconds) {
  std::ofstream(path) << "stray";
  age(path, ageSeconds);
}

// Polls `done` for up to 10 s.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// restart() stops the service (its clean-up task included) and starts it again on the same
// data, which runs a pass at once.
class DocumentCleanupTest : public OwnServiceTest {
 protected:
  std::string uploads() const { return dataDir() + "/uploads/"; }
  std::string tmp() const { return dataDir() + "/tmp/"; }
  std::string key(int64_t id) {
    return db().value("SELECT storage_key FROM documents WHERE id=" + std::to_string(id));
  }
  bool rowExists(int64_t id) {
    return db().value("SELECT COUNT(*) FROM documents WHERE id=" + std::to_string(id)) == "1";
  }
  void set(int64_t id, const std::string& assignments) {
    ASSERT_TRUE(
        db().exec("UPDATE documents SET " + assignments + " WHERE id=" + std::to_string(id)))
        << db().error();
  }
};

}  // namespace

TEST_F(DocumentCleanupTest, StartPassExpiresRowsAndSweepsStrayFiles) {
  const int64_t expired = upload(port(), "expired.txt");
  const int64_t expiredPending = upload(port(), "pending.txt");
  const int64_t fresh = upload(port(), "fresh.txt");
  const int64_t retained = upload(port(), "retained.txt", true);
  const int64_t linked = upload(port(), "linked.txt");
  createRequirement(port(), linked);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string expiredKey = key(expired), pendingKey = key(expiredPending);
  const std::string retainedKey = key(retained), linkedKey = key(linked);

  set(expired, "expires_at='" + kLongAgo + "'");
  set(expiredPending, "state='pending',expires_at='" + kLongAgo + "'");
  // Old and unlinked but retained; and linked even though its row claims an old expiry.
  set(retained, "created_at='" + kLongAgo + "',expires_at='" + kLongAgo + "'");
  set(linked, "state='temporary',expires_at='" + kLongAgo + "'");
  // Files that belong to rows are kept however old they are.
  age(uploads() + retainedKey, 30 * 24 * kHour);
  age(uploads() + linkedKey, 30 * 24 * kHour);

  writeFile(uploads() + "stray-2d", 48 * kHour);
  writeFile(uploads() + "stray-23h", 23 * kHour);
  writeFile(uploads() + "stray-future", -48 * kHour);
  writeFile(tmp() + "upload-2d", 48 * kHour);
  writeFile(tmp() + "upload-23h", 23 * kHour);
  for (const auto& base : {uploads(), tmp()}) {
    sfs::create_directories(base + "old-dir");
    writeFile(base + "old-dir/inside", 48 * kHour);
    age(base + "old-dir", 48 * kHour);
  }

  restart();
  EXPECT_TRUE(eventually([&] { return !sfs::exists(uploads() + "stray-2d"); }));
  // The stop waits for the clean-up task, so the pass is complete after it.
  ASSERT_EQ(service_->stop(), 0);

  struct Expect {
    std::string what;
    bool present;
    bool expected;
  };
  const Expect expectations[] = {
      {"expired temporary row", rowExists(expired), false},
      {"expired temporary file", sfs::exists(uploads() + expiredKey), false},
      {"expired pending row", rowExists(expiredPending), false},
      {"expired pending file", sfs::exists(uploads() + pendingKey), false},
      {"fresh temporary row", rowExists(fresh), true},
      {"retained row", rowExists(retained), true},
      {"retained file", sfs::exists(uploads() + retainedKey), true},
      {"linked row", rowExists(linked), true},
      {"linked file", sfs::exists(uploads() + linkedKey), true},
      {"uploads stray 2 days", sfs::exists(uploads() + "stray-2d"), false},
      {"uploads stray 23 hours", sfs::exists(uploads() + "stray-23h"), true},
      {"uploads stray from the future", sfs::exists(uploads() + "stray-future"), true},
      {"tmp stray 2 days", sfs::exists(tmp() + "upload-2d"), false},
      {"tmp stray 23 hours", sfs::exists(tmp() + "upload-23h"), true},
      {"uploads subdirectory content", sfs::exists(uploads() + "old-dir/inside"), true},
      {"tmp subdirectory content", sfs::exists(tmp() + "old-dir/inside"), true},
  };
  for (const auto& e : expectations) EXPECT_EQ(e.present, e.expected) << e.what;
  EXPECT_EQ(service_->log().find("document cleanup:"), std::string::npos) << service_->log();
}

TEST_F(DocumentCleanupTest, UnfinishedDeletionIsRetriedUntilTheFileGoes) {
  const int64_t id = upload(port(), "stuck.txt");
  const std::string path = uploads() + key(id);
  // A non-empty directory in the file's place cannot be removed, so the deletion answers 202.
  sfs::remove(path);
  sfs::create_directories(path + "/inside");
  auto r = httpRequest(port(), "DELETE", "/api/v1/documents/" + std::to_string(id));
  ASSERT_EQ(r.status, 202) << r.body;

  // The next pass fails on it, says so, and keeps the row for later.
  restart();
  EXPECT_TRUE(eventually([&] {
    return service_->log().find("document cleanup: ") != std::string::npos;
  })) << service_->log();
  EXPECT_NE(service_->log().find(path), std::string::npos) << service_->log();
  EXPECT_EQ(db().value("SELECT state FROM documents WHERE id=" + std::to_string(id)), "deleting");

  // Once removal can succeed, the following pass completes the deletion.
  sfs::remove_all(path);
  restart();
  EXPECT_TRUE(eventually([&] { return !rowExists(id); }));
  EXPECT_EQ(service_->stop(), 0);
  EXPECT_EQ(service_->log().find("document cleanup:"), std::string::npos) << service_->log();
}

TEST_F(DocumentCleanupTest, ExpiredFileIsHiddenBeforeThePassRemovesIt) {
  const int64_t id = upload(port(), "hidden.txt");
  set(id, "expires_at='" + kLongAgo + "'");
  const std::string listed =
      httpRequest(port(), "GET", "/api/v1/documents?view=management&q=hidden").body;
  EXPECT_EQ(bj::parse(listed).at("total"), 0) << listed;
  EXPECT_EQ(
      httpRequest(port(), "GET", "/api/v1/documents/" + std::to_string(id) + "/download").status,
      404);
  EXPECT_TRUE(rowExists(id));  // only hidden until the next pass
}

TEST_F(DocumentCleanupTest, StopDuringAPassEndsItAndTheServiceExitsCleanly) {
  // Enough old strays in tmp/ that the start-up pass is still sweeping when the stop comes.
  constexpr int kStrays = 40000;
  for (int i = 0; i < kStrays; ++i) writeFile(tmp() + "upload-" + std::to_string(i), 48 * kHour);
  restart();
  EXPECT_EQ(service_->stop(), 0);
  const std::string log = service_->log();
  size_t left = 0;
  for (const auto& e : sfs::directory_iterator(tmp())) left += e.is_regular_file() ? 1 : 0;
  // Either the stop ended the pass (logged, strays left for the next pass) or, on a very fast
  // machine, the pass had finished first; a hang or an unclean exit fails either way.
  if (left > 0) {
    EXPECT_NE(log.find("document cleanup: "), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("document cleanup: "), std::string::npos) << log;
  }
}
