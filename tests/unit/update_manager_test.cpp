// The update manager: its directory, the reconciliation of an unfinished journal, the status
// view with its key order and omissions, and closing.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/process.h"
#include "update/journal.h"
#include "update/manager.h"
#include "update/private_files.h"

using namespace vantrel;
using namespace vantrel::update;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

// FakeService expects this ID in its question, and opDir() uses it as the directory name.
const std::string kID = "0123456789abcdef0123456789abcdef";

void put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The extra text goes between two members and must bring its own trailing comma, as in
// "error":"old", or the journal is no longer valid JSON.
std::string journalText(const std::string& phase, const std::string& target = "0.7.4",
                        const std::string& extra = "") {
  return R"({"id":")" + kID + R"(","target_version":")" + target +
         R"(","previous_version":"0.7.3","phase":")" + phase + R"(",)" + extra +
         R"("started_at":"2025-05-06T10:11:12+08:00","updated_at":"2025-05-06T10:11:13+08:00","release":{"version":")" +
         target + R"(","commit":"","archive":"","sha256":""}})";
}

// Holds the answers for FakeService and counts its calls. The manager takes ownership of the
// service, so the test keeps this part outside and shares it by pointer; it must outlive the
// manager.
struct ServiceScript {
  bool installing = false;
  // When set, it wins over the installing flag: the question itself fails.
  std::optional<Error> installingFailure;
  int installingCalls = 0;
  // Runs while the question is asked: what the installer does meanwhile.
  std::function<void()> whileAsked;
};

// Only the question whether the installer runs can be scripted. Launch fails outright, while
// Listen and Managed succeed with nothing to report.
class FakeService : public Service {
 public:
  explicit FakeService(ServiceScript* script) : s_(script) {}
  Result<bool> Installing(const Stop& stop, const std::string& id) override {
    ++s_->installingCalls;
    EXPECT_EQ(id, kID);
    EXPECT_TRUE(stop.deadline().has_value());  // bounded
    // The hook runs before the answer is given, so whatever it writes is on disk by the time the
    // manager learns that the installer has ended.
    if (s_->whileAsked) s_->whileAsked();
    if (s_->installingFailure) return *s_->installingFailure;
    return s_->installing;
  }
  Status Launch(const Stop&, const std::string&, const std::string&, const std::string&) override {
    return Error::failure("not in these tests");
  }
  Result<std::string> Listen(const Stop&) override { return std::string(); }
  Status Managed(const Stop&, pid_t, const std::string&) override { return {}; }

 private:
  ServiceScript* s_;
};

// Both calls fail at once, so no test here depends on a release server.
class NoReleases : public Releases {
 public:
  Result<Release> Latest(const Stop&, std::string_view, std::string_view) override {
    return Error::failure("not in these tests");
  }
  Status Download(const Stop&, const Release&, ByteSink&) override {
    return Error::failure("not in these tests");
  }
};

// The temporary directory plays the install directory, with data and updates side by side in it.
// The manager is given only the data path and must find the other two from it.
class ManagerTest : public ::testing::Test {
 protected:
  // Runs before each test, so tests that need the updates directory missing or replaced must
  // remove it first.
  void SetUp() override {
    std::filesystem::create_directories(updates());
    std::filesystem::create_directories(dataDir());
  }
  std::string install() const { return tmp_.path(); }
  std::string dataDir() const { return install() + "/data"; }
  std::string updates() const { return install() + "/updates"; }
  std::string journal() const { return updates() + "/state.json"; }
  std::string opDir() const { return updates() + "/" + kID; }

  // Each call acts like a new start of the service, and New reconciles the journal on the way. The
  // version is that of the running program; by default it equals the default target of
  // journalText, as after a completed upgrade.
  Result<std::unique_ptr<Manager>> make(std::string version = "0.7.4") {
    Manager::Parts parts;
    parts.releases = std::make_unique<NoReleases>();
    parts.service = std::make_unique<FakeService>(&script_);
    return Manager::New(dataDir(), std::move(version), ":8080", &logger_, std::move(parts));
  }

  TempDir tmp_;
  TempDir logDir_;
  // Descriptor 2 is standard error.
  Logger logger_{2};
  ServiceScript script_;
};

}  // namespace

TEST_F(ManagerTest, NewMakesThePrivateUpdatesDirectory) {
  // SetUp has made the directory already; without this step the mode checked below would not be
  // the one New gives it.
  std::filesystem::remove_all(install() + "/updates");
  auto m = make();
  ASSERT_TRUE(m) << m.error().text();
  struct stat st {};
  ASSERT_EQ(::lstat(updates().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ((*m)->installDir(), install());
  EXPECT_EQ((*m)->updatesDir(), updates());
  // Without a journal there is nothing to settle, so the service is not asked at all.
  EXPECT_EQ(script_.installingCalls, 0);
}

TEST_F(ManagerTest, NewRefusesASymlinkedUpdatesDirectory) {
  std::filesystem::remove_all(updates());
  // The link leads to a real directory, so the refusal is due to the link and not to a missing
  // target.
  std::filesystem::create_directory(install() + "/elsewhere");
  std::filesystem::create_directory_symlink(install() + "/elsewhere", updates());
  auto m = make();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "update directory must not be a symlink");
}

// In the installing phase, success needs both a recorded 0 and a running version equal to the
// target. A recorded 0 under the old version 0.7.3 fails, as does another code. With no result, a
// running installer leaves the journal alone and a vanished one fails it. Other phases that are
// not final count as interrupted; a final one stays as it is.
TEST_F(ManagerTest, ReconcileMakesUnfinishedJournalsFinal) {
  const std::string logPath = opDir() + "/installer.log";
  // Shows result=0 and still reports a failure: the installer claimed success, but the old version
  // is running.
  const std::string failedRecorded =
      "installer did not complete successfully (result=0, "
      "recorded=true); see " +
      logPath + " and backups in " + install();
  struct Case {
    const char* name;
    std::string journal;
    const char* result;  // content of "result", nullptr for none
    // The service's answer to whether the installer still runs.
    bool unitListed;
    std::string version;
    const char* phase;  // after New; nullptr: the file is left byte for byte
    std::string error;
  } const cases[] = {
      {"installed", journalText("installing", "0.7.4", R"("error":"old",)"), "0\n", false, "0.7.4",
       "succeeded", ""},
      {"still old version", journalText("installing"), "0\n", false, "0.7.3", "failed",
       failedRecorded},
      {"installer failed", journalText("installing"), "3\n", false, "0.7.4", "failed",
       "installer did not complete successfully (result=3, recorded=true); see " + logPath +
           " and backups in " + install()},
      {"installer running", journalText("installing"), nullptr, true, "0.7.3", nullptr, ""},
      {"installer vanished", journalText("installing"), nullptr, false, "0.7.4", "failed",
       "installer did not complete successfully (result=0, recorded=false); see " + logPath +
           " and backups in " + install()},
      {"downloading", journalText("downloading"), nullptr, false, "0.7.3", "failed",
       "update interrupted before completion"},
      {"verifying", journalText("verifying"), nullptr, false, "0.7.3", "failed",
       "update interrupted before completion"},
      {"unknown phase", journalText("paused"), nullptr, false, "0.7.3", "failed",
       "update interrupted before completion"},
      {"already final", journalText("failed", "0.7.4", R"("error":"x",)"), nullptr, false, "0.7.3",
       nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A result left by the row before would settle this one, so the operation's directory starts
    // empty each time.
    std::filesystem::remove_all(opDir());
    std::filesystem::create_directory(opDir());
    if (c.result) put(opDir() + "/result", c.result);
    put(journal(), c.journal);
    script_.installing = c.unitListed;
    auto m = make(c.version);
    ASSERT_TRUE(m) << m.error().text();
    if (!c.phase) {
      // Even a new update time would show here, so the journal cannot have been rewritten with the
      // same phase.
      EXPECT_EQ(readFile(journal()), c.journal);
      continue;
    }
    auto op = readJournal(updates());
    ASSERT_TRUE(op && op->has_value());
    EXPECT_EQ((*op)->Phase, c.phase);
    EXPECT_EQ((*op)->Error, c.error);
    EXPECT_EQ((*op)->StartedAt.format(), "2025-05-06T10:11:12+08:00");
    // Settling keeps the start time with its offset but stamps a new update time.
    EXPECT_NE((*op)->UpdatedAt.format(), "2025-05-06T10:11:13+08:00");
    // This applies to the installed row, whose journal came with an old error: success must remove
    // the member, not leave it in place or write it empty.
    if (c.error.empty()) {
      EXPECT_EQ(readFile(journal()).find("\"error\""), std::string::npos);
    }
  }
}

// The installer records its result and ends between the first look at "result" and the question
// whether it still runs: the upgrade it finished must not be reported failed.
TEST_F(ManagerTest, ReconcileSeesAResultRecordedWhileAskingWhetherTheInstallerRuns) {
  std::filesystem::create_directory(opDir());
  put(journal(), journalText("installing"));
  script_.installing = false;
  // The answer stays "not running", so the manager has to look for the result once more after it.
  // Going by the first look alone would fail the operation with recorded=false.
  script_.whileAsked = [&] { put(opDir() + "/result", "0\n"); };
  auto m = make("0.7.4");
  ASSERT_TRUE(m) << m.error().text();
  // The second look must settle the matter without asking the service again.
  EXPECT_EQ(script_.installingCalls, 1);
  auto op = readJournal(updates());
  ASSERT_TRUE(op && op->has_value());
  EXPECT_EQ((*op)->Phase, "succeeded");
  EXPECT_EQ((*op)->Error, "");
}

TEST_F(ManagerTest, ReconcileLeavesAJournalThatSomeoneHolds) {
  put(journal(), journalText("downloading"));
  // The test takes the lock file the manager uses, as another updating process would. A held lock
  // is no reason for New to fail.
  auto lock = acquire(updates() + "/update.lock");
  ASSERT_TRUE(lock);
  auto m = make();
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(readFile(journal()), journalText("downloading"));
  // The snapshot skips reconciliation too, and shows the operation as it is.
  View v = (*m)->Snapshot();
  ASSERT_TRUE(v.Operation);
  EXPECT_EQ(v.Operation->Phase, "downloading");
  // With the lock free, the next Snapshot settles the journal itself, so an interrupted download
  // shows as failed without a restart.
  lock->close();
  v = (*m)->Snapshot();
  ASSERT_TRUE(v.Operation);
  EXPECT_EQ(v.Operation->Phase, "failed");
  EXPECT_EQ(v.Operation->Error, "update interrupted before completion");
}

// An unusable result, a failed question to the service or an unreadable journal stops New with the
// cause unchanged. The manager does not guess an outcome, such as counting a bad exit code as a
// failed installer.
TEST_F(ManagerTest, NewFailsWhenTheJournalCannotBeSettled) {
  struct Case {
    const char* name;
    // Runs after the common setup, so it can add to that state or overwrite it.
    std::function<void()> prepare;
    std::string failure;
  } const cases[] = {
      {"bad result", [&] { put(opDir() + "/result", "256\n"); }, "invalid installer exit code"},
      {"long result", [&] { put(opDir() + "/result", std::string(17, '0')); },
       "invalid installer result"},
      {"systemd fails",
       [&] { script_.installingFailure = Error::failure("systemctl: Failed to connect to bus"); },
       "systemctl: Failed to connect to bus"},
      {"bad journal", [&] { put(journal(), "{"); },
       "read update journal: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(opDir());
    std::filesystem::create_directory(opDir());
    // The row with the systemd failure leaves its error in the shared script, and the next row
    // would fail with it.
    script_.installingFailure.reset();
    // Has to come before prepare, since the row with the bad journal writes over this file.
    put(journal(), journalText("installing"));
    c.prepare();
    auto m = make();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(), c.failure);
  }
}

TEST_F(ManagerTest, SnapshotOfAFreshManager) {
  auto m = make("0.7.3");
  ASSERT_TRUE(m);
  // Nothing has been checked or started, so the times, the release, the check error and the
  // operation are left out of the JSON altogether, not written as null.
  View v = (*m)->Snapshot();
  // The test program is not the installed service program.
  EXPECT_EQ(
      json::toJson(v),
      R"({"current_version":"0.7.3","platform":"linux/amd64","available":false,"can_upgrade":false,)"
      R"("unsupported_reason":"run the official user-installed service to enable automatic upgrades"})");
}

TEST_F(ManagerTest, SnapshotReportsAJournalItCannotRead) {
  auto m = make();
  ASSERT_TRUE(m);
  // Made only after New has returned, because New fails on a journal it cannot read.
  std::filesystem::create_directory(journal());
  View v = (*m)->Snapshot();
  // An unreadable journal is given as the reason even though this program would also fail the
  // program check.
  EXPECT_EQ(v.UnsupportedReason, "invalid update journal");
  EXPECT_FALSE(v.CanUpgrade);
  EXPECT_FALSE(v.Operation);

  // A result that reconciliation cannot use: its text until the program check replaces it.
  std::filesystem::remove(journal());
  put(journal(), journalText("installing"));
  std::filesystem::create_directory(opDir());
  put(opDir() + "/result", "word\n");
  v = (*m)->Snapshot();
  ASSERT_TRUE(v.Operation);
  // Snapshot still returns a view when settling fails, with the operation as the journal has it.
  EXPECT_EQ(v.Operation->Phase, "installing");
  EXPECT_EQ(v.UnsupportedReason,
            "run the official user-installed service to enable automatic upgrades");
}

// Fills every optional part, so the full text pins the place of each key as well as its spelling.
TEST(UpdateView, KeyOrderAndOmissions) {
  View v;
  v.CurrentVersion = "0.7.3";
  v.Platform = "linux/amd64";
  v.CheckedAt = *Instant::parse("2025-05-06T10:11:12.5+08:00");
  v.Latest =
      Release{"0.7.4", std::string(40, 'c'), "kestrum-0.7.4-linux-amd64.run", std::string(64, 'd')};
  v.Available = true;
  v.CanUpgrade = false;
  v.UnsupportedReason = "why";
  v.CheckError = "fetch release: <down> & out";
  Operation op;
  op.ID = kID;
  op.TargetVersion = "0.7.4";
  op.PreviousVersion = "0.7.3";
  op.Phase = "failed";
  op.StartedAt = *Instant::parse("2025-05-06T10:11:12Z");
  op.UpdatedAt = *Instant::parse("2025-05-06T10:11:13.25Z");
  op.Error = "boom";
  op.Release = *v.Latest;
  v.Operation = op;
  // Used twice below, for the latest release and inside the operation, so both must be written in
  // the same form.
  const std::string release = R"({"version":"0.7.4","commit":")" + std::string(40, 'c') +
                              R"(","archive":"kestrum-0.7.4-linux-amd64.run","sha256":")" +
                              std::string(64, 'd') + R"("})";
  EXPECT_EQ(
      json::toJson(v),
      R"({"current_version":"0.7.3","platform":"linux/amd64","checked_at":"2025-05-06T10:11:12.5+08:00","latest":)" +
          release +
          R"(,"available":true,"can_upgrade":false,"unsupported_reason":"why","check_error":"fetch release: \u003cdown\u003e \u0026 out","operation":{"id":")" +
          kID +
          R"(","target_version":"0.7.4","previous_version":"0.7.3","phase":"failed","started_at":"2025-05-06T10:11:12Z","updated_at":"2025-05-06T10:11:13.25Z","error":"boom","release":)" +
          release + "}}");
}

TEST_F(ManagerTest, CloseIsIdempotent) {
  auto m = make();
  ASSERT_TRUE(m);
  (*m)->Close();
  (*m)->Close();
  m->reset();  // the destructor closes again without harm
}

// The program check needs a process started from "varnholt" in the install directory: a copy
// of the helper program plays the service there.
TEST(UpdateManagedProgram, OnlyTheInstalledProgramMayUpgradeItself) {
  TempDir install;
  const std::string program = install.path() + "/varnholt";
  std::filesystem::copy_file(VANTREL_UPDATE_HELPER_BIN, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string data = install.path() + "/data";

  // The same program file, but started from elsewhere.
  auto elsewhere = testing_support::runProgram({VANTREL_UPDATE_HELPER_BIN, "snapshot", data});
  EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.out;
  EXPECT_EQ(
      elsewhere.out,
      R"({"current_version":"0.7.4","platform":"linux/amd64","available":false,"can_upgrade":false,)"
      R"("unsupported_reason":"run the official user-installed service to enable automatic upgrades"})"
      "\n");

  // Same data directory and same program content; only the place it is started from has changed,
  // and the reason disappears. can_upgrade stays false because no newer release is known.
  auto installed = testing_support::runProgram({program, "snapshot", data});
  EXPECT_EQ(installed.exitCode, 0) << installed.out;
  EXPECT_EQ(
      installed.out,
      R"({"current_version":"0.7.4","platform":"linux/amd64","available":false,"can_upgrade":false})"
      "\n");

  // A reconciliation that fails shows in the view of the installed program.
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string updates = install.path() + "/updates";
  std::filesystem::create_directories(updates + "/" + id);
  // The value lies outside 0 to 255, so reconciliation cannot use it.
  put(updates + "/" + id + "/result", "-1\n");
  // The last two arguments hand the helper a journal path and its text. The journal is not on disk
  // beforehand: New would fail on it, as the next run shows.
  auto failing = testing_support::runProgram(
      {program, "snapshot", data, updates + "/state.json", journalText("installing")});
  EXPECT_EQ(failing.exitCode, 0) << failing.out;
  // Here the program check has no objection, so the reconciliation's text remains as the reason.
  // The match ends at the phase, still installing.
  EXPECT_NE(
      failing.out.find(
          R"("can_upgrade":false,"unsupported_reason":"invalid installer exit code","operation":{"id":")" +
          id + R"(","target_version":"0.7.4","previous_version":"0.7.3","phase":"installing")"),
      std::string::npos)
      << failing.out;
  // New fails on it.
  auto stuck = testing_support::runProgram({program, "snapshot", data});
  // The journal from the previous run is now there from the start, so New fails, and the helper
  // prints the cause and exits with 1.
  EXPECT_EQ(stuck.exitCode, 1);
  EXPECT_EQ(stuck.out, "invalid installer exit code\n");
}
