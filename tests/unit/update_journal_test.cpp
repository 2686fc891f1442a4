// The journal, its atomic writes, the installer result, the client's local view, the lock
// primitive, the private directory and the update log, on a real file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "base/log.h"
#include "support/process.h"
#include "update/errors.h"
#include "update/installer_result.h"
#include "update/journal.h"
#include "update/local_operation.h"
#include "update/private_files.h"
#include "update/update_log.h"

using namespace vantrel;
using namespace vantrel::update;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

// Has the form the journal accepts, and also names the operation's own directory, where the
// installer's result lies.
const std::string kID = "0123456789abcdef0123456789abcdef";

// The stream is a temporary, closed and flushed at the end of the statement, so code under test
// can read the file right after. Earlier content is replaced.
void put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link would show its own mode and not that of its
  // target.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // The mask keeps the set-ID and sticky bits, so a comparison with 0700 also shows that none of
  // them is set.
  return st.st_mode & 07777;
}

// The text is put together by hand, not by the JSON writer, so tests can store identities that
// must be refused. Arguments go in unescaped and must hold no quotes or backslashes. The target
// appears twice, as the target version and as the release version.
std::string journalText(const std::string& id, const std::string& target,
                        const std::string& phase = "installing") {
  return R"({"id":")" + id + R"(","target_version":")" + target +
         R"(","previous_version":"0.7.3","phase":")" + phase +
         R"(","started_at":"2025-05-06T10:11:12.5+08:00","updated_at":"2025-05-06T10:11:13+08:00","release":{"version":")" +
         target + R"(","commit":"","archive":"","sha256":""}})";
}

// UpdatedAt and Error are left unset: writeJournal stamps the first, and an empty second must not
// show in the file.
Operation sampleOperation() {
  Operation op;
  op.ID = kID;
  op.TargetVersion = "0.7.4";
  op.PreviousVersion = "0.7.3";
  op.Phase = "downloading";
  op.StartedAt = *Instant::parse("2025-05-06T10:11:12.5+08:00");
  op.Release = {"0.7.4", std::string(40, 'c'), "kestrum-0.7.4-linux-amd64.run",
                std::string(64, 'd')};
  return op;
}

// Each test gets its own fixture object and so its own directory, which stands for the updates
// directory.
class JournalTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.path(); }
  std::string journalPath() const { return dir() + "/state.json"; }
  TempDir tmp_;
};

}  // namespace

// Absence is a success holding an empty optional, so callers must check two levels: first the
// result, then whether there is an operation.
TEST_F(JournalTest, MissingJournalIsNoOperation) {
  auto r = readJournal(dir());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  auto local = LocalOperation(dir());
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->has_value());
}

TEST_F(JournalTest, WriteIsCompactPrivateAndReadsBack) {
  Operation op = sampleOperation();
  ASSERT_TRUE(writeJournal(dir(), op));
  // writeJournal stamps the caller's own object, not just the text it stores. The comparisons
  // below rely on that.
  EXPECT_FALSE(op.UpdatedAt.isZero());
  EXPECT_EQ(modeOf(journalPath()), 0600u);
  std::string text = readFile(journalPath());
  EXPECT_EQ(text.back(), '}');  // no trailing newline
  // As op now carries the stamp that was written, serializing it again must give the file byte for
  // byte.
  EXPECT_EQ(text, vantrel::json::toJson(op));
  EXPECT_EQ(text.find("\"error\""), std::string::npos);  // left out when empty
  const std::string head =
      R"({"id":")" + kID + R"(","target_version":"0.7.4","previous_version":"0.7.3","phase":)";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find(R"("started_at":"2025-05-06T10:11:12.5+08:00","updated_at":")"),
            std::string::npos);
  auto back = readJournal(dir());
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->Release, op.Release);
  EXPECT_EQ((*back)->StartedAt, op.StartedAt);
  // The stamp, with its fraction and offset, must come through the text form without loss.
  EXPECT_EQ((*back)->UpdatedAt, op.UpdatedAt);
  EXPECT_EQ((*back)->Phase, "downloading");
  // Only the journal is left: no temporary file.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

// There are two layers of refusal. Text that cannot be decoded fails with a "read update journal:"
// prefix and the cause; text that decodes but has a bad ID or target version fails on identity. An
// empty object and null decode to an empty operation, so they end up in the second group.
TEST_F(JournalTest, RefusedJournals) {
  struct Case {
    const char* name;
    std::string content;
    std::string failure;
  } const cases[] = {
      {"upper-case id", journalText("0123456789ABCDEF0123456789abcdef", "1.2.3"),
       "invalid update journal identity"},
      {"short id", journalText("0123", "1.2.3"), "invalid update journal identity"},
      {"v prefix", journalText(kID, "v1.2.3"), "invalid update journal identity"},
      {"two numbers", journalText(kID, "1.2"), "invalid update journal identity"},
      {"leading zero", journalText(kID, "01.2.3"), "invalid update journal identity"},
      {"empty object", "{}", "invalid update journal identity"},
      {"null", "null", "invalid update journal identity"},
      {"not json", "{\"id\":", "read update journal: unexpected end of JSON input"},
      {"trailing data", journalText(kID, "1.2.3") + "{}",
       "read update journal: invalid character after top-level value"},
      {"array", "[]", "read update journal: expected an object"},
      {"bad time", R"({"id":")" + kID + R"(","target_version":"1.2.3","started_at":"yesterday"})",
       "read update journal: started_at: expected an RFC 3339 time"},
      {"wrong type", R"({"id":")" + kID + R"(","target_version":"1.2.3","phase":7})",
       "read update journal: phase: expected a string"},
  };
  for (const auto& c : cases) {
    put(journalPath(), c.content);
    auto r = readJournal(dir());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.failure) << c.name;
    // The local view must pass the same failure on and not present a damaged journal as no
    // operation.
    auto local = LocalOperation(dir());
    ASSERT_FALSE(local) << c.name;
    EXPECT_EQ(local.error().text(), c.failure) << c.name;
  }
}

TEST_F(JournalTest, SizeAndKindOfTheFile) {
  // 65,536 bytes are read; one more is refused.
  std::string text = journalText(kID, "1.2.3");
  // Pads the journal to the exact limit with a member before the closing brace. The 9 is the fixed
  // part: eight characters up to the opening quote of the value, and its closing quote. A journal
  // of 300 bytes would get 65,227 spaces.
  text.insert(text.size() - 1, ",\"pad\":\"" + std::string(65536 - text.size() - 9, ' ') + "\"");
  ASSERT_EQ(text.size(), 65536u);
  put(journalPath(), text);
  EXPECT_TRUE(readJournal(dir()));
  // Two from the end is just before the closing quote, so the extra space lands inside the
  // padding. The JSON stays valid and only the size, now 65,537, can be the cause of the refusal.
  text.insert(text.size() - 2, " ");
  put(journalPath(), text);
  EXPECT_EQ(readJournal(dir()).error().text(), "invalid update journal");

  std::filesystem::remove(journalPath());
  std::filesystem::create_directory(journalPath());
  EXPECT_EQ(readJournal(dir()).error().text(), "invalid update journal");
  // The name must be free again, or creating the link below would throw.
  std::filesystem::remove(journalPath());

  // A symbolic link is not followed, even to a valid journal.
  put(dir() + "/real.json", journalText(kID, "1.2.3"));
  std::filesystem::create_symlink(dir() + "/real.json", journalPath());
  EXPECT_EQ(readJournal(dir()).error().text(), "invalid update journal");
}

TEST_F(JournalTest, LenientDecoding) {
  // Unknown members are ignored, missing ones stay empty, a build suffix is a stable version.
  put(journalPath(),
      R"({"id":")" + kID + R"(","target_version":"1.2.3+build.7","future":{"x":[1]}})");
  auto r = readJournal(dir());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ((*r)->TargetVersion, "1.2.3+build.7");
  EXPECT_EQ((*r)->Phase, "");
  // A missing time is accepted as zero, while a malformed one makes the whole journal unreadable.
  EXPECT_TRUE((*r)->StartedAt.isZero());
  // Written back, a missing time is the zero time, which reads again.
  Operation op = **r;
  ASSERT_TRUE(writeJournal(dir(), op));
  EXPECT_NE(readFile(journalPath()).find(R"("started_at":"0001-01-01T00:00:00Z")"),
            std::string::npos);
  EXPECT_TRUE(readJournal(dir()));
}

TEST_F(JournalTest, InstallerResults) {
  const std::string opDir = dir() + "/" + kID;
  std::filesystem::create_directory(opDir);
  auto r = installerResult(dir(), kID);
  ASSERT_TRUE(r);
  // No result file is not a failure. The code is 0 in that case too, so it means success only when
  // recorded is true.
  EXPECT_FALSE(r->recorded);
  EXPECT_EQ(r->code, 0);

  struct Case {
    std::string content;
    int code;  // -1: refused with `failure`
    std::string failure;
  } const cases[] = {
      {"0\n", 0, ""},
      {"143\n", 143, ""},
      {" 3 \r\n", 3, ""},
      {"255", 255, ""},
      {"256\n", -1, "invalid installer exit code"},
      {"-1\n", -1, "invalid installer exit code"},
      {"done\n", -1, "invalid installer exit code"},
      {"\n", -1, "invalid installer exit code"},
      {"00000000000000001", -1, "invalid installer result"},  // 17 bytes
      {"0000000000000001", 1, ""},                            // 16 bytes
  };
  // White space around the number is dropped, and the number must lie between 0 and 255. The
  // 16-byte limit is separate: the 17-byte row would read as 1, yet it is refused with the text
  // for a bad file, not for a bad code.
  for (const auto& c : cases) {
    put(opDir + "/result", c.content);
    auto got = installerResult(dir(), kID);
    if (c.code < 0) {
      ASSERT_FALSE(got) << c.content;
      EXPECT_EQ(got.error().text(), c.failure) << c.content;
    } else {
      ASSERT_TRUE(got) << c.content << got.error().text();
      EXPECT_TRUE(got->recorded);
      EXPECT_EQ(got->code, c.code) << c.content;
    }
  }
  std::filesystem::remove(opDir + "/result");
  // A directory under that name must be reported, not taken for an installer that has yet to
  // record its result.
  std::filesystem::create_directory(opDir + "/result");
  EXPECT_EQ(installerResult(dir(), kID).error().text(), "invalid installer result");
}

// The phase shown comes from the journal and the result file together: no result leaves the record
// as it is, 0 turns it into succeeded and another valid code into failed. The journal text is kept
// to prove that the view changes nothing on disk.
TEST_F(JournalTest, LocalOperationShowsAFinishedInstallerWithoutWriting) {
  const std::string opDir = dir() + "/" + kID;
  std::filesystem::create_directory(opDir);
  const std::string original = journalText(kID, "0.7.4");
  put(journalPath(), original);

  // Still installing: the record as it stands.
  auto r = LocalOperation(dir());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->Phase, "installing");

  put(opDir + "/result", "3\n");
  r = LocalOperation(dir());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->Phase, "failed");
  // The message names the installer log in the operation's directory, so a user can find the
  // cause.
  EXPECT_EQ((*r)->Error, "installer exited with code 3; see " + opDir + "/installer.log");

  // The result is read afresh on each call. Since the failure above was never stored, its error
  // text must not linger either.
  put(opDir + "/result", "0\n");
  r = LocalOperation(dir());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->Phase, "succeeded");
  EXPECT_EQ((*r)->Error, "");

  // An unusable result fails the call as a whole; it does not fall back to the installing record.
  put(opDir + "/result", "x\n");
  EXPECT_EQ(LocalOperation(dir()).error().text(), "invalid installer exit code");
  EXPECT_EQ(readFile(journalPath()), original);  // never written
}

TEST_F(JournalTest, AtomicFileReplacesOnlyRegularFiles) {
  const std::string target = dir() + "/file";
  ASSERT_TRUE(atomicFile(target, "one", 0700));
  EXPECT_EQ(readFile(target), "one");
  EXPECT_EQ(modeOf(target), 0700u);
  // The mode belongs to the new content: replacing the file turns 0700 into 0600 and does not
  // inherit the old bits.
  ASSERT_TRUE(atomicFile(target, "two!", 0600));
  EXPECT_EQ(readFile(target), "two!");
  EXPECT_EQ(modeOf(target), 0600u);

  std::filesystem::create_directory(dir() + "/sub");
  auto st = atomicFile(dir() + "/sub", "x", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "destination is not a regular file");
  std::filesystem::create_symlink(target, dir() + "/link");
  EXPECT_EQ(atomicFile(dir() + "/link", "x", 0600).error().text(),
            "destination is not a regular file");
  // The refused write went neither to the link nor through it to the file behind it.
  EXPECT_EQ(readFile(target), "two!");

  // A directory that cannot take the temporary file: the failure, and nothing left behind.
  ASSERT_TRUE(atomicFile(dir() + "/missing/file", "x", 0600)
                  .error()
                  .text()
                  .find("create temporary file in " + dir() + "/missing") == 0);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir())) {
    // With a start position of 0, rfind can match only at the beginning, so the check refuses
    // names starting with the temporary prefix.
    EXPECT_NE(e.path().filename().string().rfind(".update-", 0), 0u) << e.path();
    ++entries;
  }
  // The three are file, sub and link.
  EXPECT_EQ(entries, 3);
}

// Both attempts come from one process, so the lock has to belong to the open file. A classic POSIX
// record lock belongs to the process and would let the second attempt through.
TEST_F(JournalTest, LocksAreExclusivePerOpenFile) {
  const std::string path = dir() + "/update.lock";
  auto first = acquire(path);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(modeOf(path), 0600u);
  auto second = acquire(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "update conflict");
  EXPECT_TRUE(isConflict(second.error()));
  // Closing gives the lock up, so the same path can be acquired again at once.
  first->close();
  EXPECT_TRUE(acquire(path));

  std::filesystem::create_directory(dir() + "/dir.lock");
  EXPECT_FALSE(acquire(dir() + "/dir.lock"));
  ::mkfifo((dir() + "/fifo.lock").c_str(), 0600);
  // Opening one end of a FIFO can wait for a peer, so this also shows that acquire comes back with
  // a refusal and does not hang.
  EXPECT_EQ(acquire(dir() + "/fifo.lock").error().text(), "invalid update lock");
  std::filesystem::create_symlink(path, dir() + "/link.lock");
  auto viaLink = acquire(dir() + "/link.lock");
  ASSERT_FALSE(viaLink);
  // A bad lock path must not look like a lock held by someone else: the first needs repair, the
  // second just time.
  EXPECT_FALSE(isConflict(viaLink.error()));
}

TEST_F(JournalTest, ConflictAndUnsupportedStayRecognisable) {
  Error c = conflictError("upgrade already in progress");
  EXPECT_EQ(c.text(), "update conflict: upgrade already in progress");
  EXPECT_TRUE(isConflict(c));
  EXPECT_FALSE(isUnsupported(c));
  Error u = unsupportedError("daemon is not managed by its systemd user service");
  EXPECT_EQ(u.text(),
            "automatic update unsupported: daemon is not managed by its systemd user service");
  EXPECT_TRUE(isUnsupported(u));
  // The same wording without the mark is no conflict, so recognition does not go by the message
  // text.
  EXPECT_FALSE(isConflict(Error::failure("update conflict")));
}

TEST_F(JournalTest, PrivateDirectory) {
  const std::string updates = dir() + "/a/b/updates";
  // Missing parents are made as well, and they are just as private as the last directory.
  ASSERT_TRUE(privateDir(updates));
  EXPECT_EQ(modeOf(updates), 0700u);
  EXPECT_EQ(modeOf(dir() + "/a"), 0700u);
  ASSERT_TRUE(privateDir(updates));  // again: nothing changes

  // An existing directory keeps its mode.
  std::filesystem::create_directory(dir() + "/open");
  ::chmod((dir() + "/open").c_str(), 0755);
  // chmod has set 0755 exactly, whatever the umask took from the mode at creation.
  ASSERT_TRUE(privateDir(dir() + "/open"));
  EXPECT_EQ(modeOf(dir() + "/open"), 0755u);

  // Even a link to a proper private directory is refused, and a dangling one gets the same text,
  // so the link is judged and not what it points to.
  std::filesystem::create_symlink(updates, dir() + "/link");
  EXPECT_EQ(privateDir(dir() + "/link").error().text(), "update directory must not be a symlink");
  std::filesystem::create_symlink(dir() + "/nowhere", dir() + "/dangling");
  EXPECT_EQ(privateDir(dir() + "/dangling").error().text(),
            "update directory must not be a symlink");
  put(dir() + "/file", "");
  EXPECT_FALSE(privateDir(dir() + "/file"));
}

TEST_F(JournalTest, UpdateLogAppendsStampedLines) {
  TempDir logDir;
  int fd = ::open((logDir.path() + "/stderr").c_str(), O_WRONLY | O_CREAT, 0600);
  {
    // The inner scope ends the logger before its descriptor is closed.
    vantrel::Logger logger(fd);
    logUpdateEvent(logger, dir(), "service update accepted version=0.7.4 phase=downloading");
    logUpdateEvent(logger, dir(), "launching installer version=0.7.4 listen=:8080");
  }
  ::close(fd);
  const std::string log = readFile(dir() + "/update.log");
  // The whole file must match, so there are exactly two lines, in call order, each ended by a line
  // feed; the raw literal's own line breaks are part of the pattern. The stamp may end in Z or a
  // numeric offset, as it depends on the host's zone.
  EXPECT_TRUE(std::regex_match(
      log,
      std::regex(
          R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) service update accepted version=0\.7\.4 phase=downloading
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) launching installer version=0\.7\.4 listen=:8080
)"))) << log;
  EXPECT_EQ(modeOf(dir() + "/update.log"), 0600u);
  // The same event must also reach the service logger, not just the file.
  EXPECT_NE(readFile(logDir.path() + "/stderr").find("launching installer version=0.7.4"),
            std::string::npos);

  // A log file that cannot be written is skipped; the service logger still gets the line.
  TempDir other;
  std::filesystem::create_directory(other.path() + "/update.log");
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    vantrel::Logger quiet(devNull);
    logUpdateEvent(quiet, other.path(), "still fine");
  }
  ::close(devNull);
  // The directory in the way is neither removed nor replaced.
  EXPECT_TRUE(std::filesystem::is_directory(other.path() + "/update.log"));
}
