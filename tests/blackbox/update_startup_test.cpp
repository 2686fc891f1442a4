// The update manager in the service's start-up: its directory beside the data directory, the
// journal settled at start, and a service that runs on without updates when the manager
// cannot be built.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/process.h"

using namespace testing_support;

namespace {

// Thirty-two lowercase hex digits, spliced into the journal as the id of its operation.
const std::string kID = "0123456789abcdef0123456789abcdef";

// A journal whose phase is still "downloading", as an operation cut short leaves it. The text is
// fixed, so one test can compare the file byte for byte and another can look for the same
// started_at after the phase has changed.
std::string downloadingJournal() {
  return R"({"id":")" + kID +
         R"(","target_version":"0.7.4","previous_version":"0.7.3","phase":"downloading","started_at":"2025-05-06T10:11:12Z","updated_at":"2025-05-06T10:11:12Z","release":{"version":"0.7.4","commit":"","archive":"","sha256":""}})";
}

// The stream is a temporary, destroyed at the end of the statement, so the content is flushed and
// the file closed before the caller starts the service.
void put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

void expectServing(Service& s) {
  EXPECT_EQ(httpRequest(s.port(), "GET", "/api/v1/health").status, 200);
}

}  // namespace

// The data directory is placed one level inside the temporary directory, so that its sibling
// "updates" also lands there and goes away with it.
TEST(UpdateStartup, UpdatesDirectoryBesideTheDataDirectory) {
  TempDir install;
  auto s = Service::start({.dataDir = install.path() + "/data"});
  ASSERT_TRUE(s);
  struct stat st {};
  // lstat does not follow a link, so S_ISDIR below holds for a real directory and fails for a
  // symlink to one.
  ASSERT_EQ(::lstat((install.path() + "/updates").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits, leaving the permissions: the owner has full access, group
  // and others have none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(s->log().find("service updates unavailable"), std::string::npos) << s->log();
  EXPECT_EQ(s->stop(SIGTERM), 0);
}

// Each case prepares a fresh install directory before the start, because the update manager is
// built during start-up. A case passes when the service answers, logs the exact reason and still
// exits with 0.
TEST(UpdateStartup, ServiceRunsOnWithoutUpdates) {
  struct Case {
    const char* name;
    std::function<void(const std::string& install)> prepare;
    std::vector<std::string> env;
    std::string logged;
  } const cases[] = {
      {"symlinked updates directory",
       [](const std::string& install) {
         // The target of the link exists and is a directory, so the refusal comes from the link
         // itself and not from a dangling path.
         std::filesystem::create_directory(install + "/elsewhere");
         std::filesystem::create_directory_symlink(install + "/elsewhere", install + "/updates");
       },
       {},
       "service updates unavailable: update directory must not be a symlink\n"},
      {"plain http release origin",
       [](const std::string&) {},
       {"VARNHOLT_RELEASE_ORIGIN=http://127.0.0.1:1"},
       "service updates unavailable: invalid VARNHOLT_RELEASE_ORIGIN \"http://127.0.0.1:1\": an "
       "https origin without a trailing slash is required\n"},
      {"origin with a trailing slash",
       [](const std::string&) {},
       {"VARNHOLT_RELEASE_ORIGIN=https://127.0.0.1:1/"},
       "service updates unavailable: invalid VARNHOLT_RELEASE_ORIGIN \"https://127.0.0.1:1/\": an "
       "https origin without a trailing slash is required\n"},
      {"unreadable journal",
       [](const std::string& install) {
         std::filesystem::create_directories(install + "/updates");
         // The JSON stops after the first key, which gives the "unexpected end of JSON input" of
         // the expected message.
         put(install + "/updates/state.json", "{\"id\":");
       },
       {},
       "service updates unavailable: read update journal: unexpected end of JSON input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install;
    c.prepare(install.path());
    auto s = Service::start({.env = c.env, .dataDir = install.path() + "/data"});
    ASSERT_TRUE(s);
    expectServing(*s);
    // The expected text ends in a newline, so the message has to match up to the end of its line.
    EXPECT_NE(s->log().find(c.logged), std::string::npos) << s->log();
    EXPECT_EQ(s->stop(SIGTERM), 0);
  }
}

// The journal is read as soon as start() has returned, so it must be settled by then. The phase
// turns to failed and an error is added, while started_at keeps the value the test wrote.
TEST(UpdateStartup, AnInterruptedOperationEndsFailedAtStart) {
  TempDir install;
  std::filesystem::create_directories(install.path() + "/updates");
  put(install.path() + "/updates/state.json", downloadingJournal());
  auto s = Service::start({.dataDir = install.path() + "/data"});
  ASSERT_TRUE(s);
  const std::string journal = readFile(install.path() + "/updates/state.json");
  EXPECT_NE(journal.find(R"("phase":"failed")"), std::string::npos) << journal;
  EXPECT_NE(journal.find(R"("error":"update interrupted before completion")"), std::string::npos);
  EXPECT_NE(journal.find(R"("started_at":"2025-05-06T10:11:12Z")"), std::string::npos);
  EXPECT_EQ(s->stop(SIGTERM), 0);
}

// The counterpart of the test above: the same journal stays in its downloading phase when the lock
// beside it is taken.
TEST(UpdateStartup, AJournalHeldByAnotherProcessIsLeftAlone) {
  TempDir install;
  const std::string updates = install.path() + "/updates";
  std::filesystem::create_directories(updates);
  ::chmod(updates.c_str(), 0700);
  put(updates + "/state.json", downloadingJournal());

  // Another process holds "update.lock" while the service starts.
  int in[2], out[2];
  // Close-on-exec keeps the spare pipe ends out of the child. If the holder inherited in[1], its
  // input would not end when the test closes its own copy, and waitpid at the end would hang.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on descriptors 0 and 1 do not carry the close-on-exec flag, so they stay open
  // in the helper.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Named strings, since argv needs writable char pointers that stay valid through the spawn.
  std::string bin = VANTREL_UPDATE_HELPER_BIN, cmd = "hold", path = updates + "/update.lock";
  char* argv[] = {bin.data(), cmd.data(), path.data(), nullptr};
  pid_t holder = -1;
  ASSERT_EQ(posix_spawn(&holder, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // One byte more than is read: the zero left at the end terminates the string for ASSERT_STREQ.
  char said[5] = {};
  // Blocks until the helper reports, so the service below starts when the lock is already held.
  // Without this wait the two would race for it.
  ASSERT_EQ(::read(out[0], said, 4), 4);
  ASSERT_STREQ(said, "held");

  auto s = Service::start({.dataDir = install.path() + "/data"});
  ASSERT_TRUE(s);
  EXPECT_EQ(readFile(updates + "/state.json"), downloadingJournal());
  // A lock held elsewhere is not logged as a manager that could not be built.
  EXPECT_EQ(s->log().find("service updates unavailable"), std::string::npos) << s->log();
  EXPECT_EQ(s->stop(SIGTERM), 0);

  ::close(in[1]);  // the holder lets go when its input ends
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(out[0]);
}
