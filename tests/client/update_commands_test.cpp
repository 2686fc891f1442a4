// kestrumctl update against the real service started from a temporary install directory, with
// fake "systemctl" and "systemd-run" first on PATH that record their arguments (the fake
// systemd-run really starts the installer wrapper with bash) and a fake release server.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "client/kestrumctl_run.h"
#include "support/process.h"
#include "support/release_server.h"

using namespace testing_support;

namespace {

// Takes the update commands through check, upgrade, installation and restart, with the real
// service and client but with fakes for systemd and the release server. publish() sets what the
// release server offers, startService() starts the service so that it reaches the fakes, and
// update() sends a command through the control socket. Most state passes through files: those in
// the fake directory steer the fakes and record their calls, and those under updates hold the
// service's journal, log and operation directories. A release has to be published before a check,
// and a check has to succeed before an upgrade.
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kApi = "/api/v1/repos/released/kestrum_release";
const std::string kVersion = "0.7.4";
const std::string kPackage = "kestrum-0.7.4-linux-amd64.run";

// The path contains the commit, not a branch, so the checksums and the package come from the same
// state of the repository. raw("SHA256SUMS") ends in /service/v0.7.4/SHA256SUMS.
std::string raw(const std::string& file) {
  return "/released/kestrum_release/raw/commit/" + kCommit + "/service/v" + kVersion + "/" + file;
}

FakeAnswer ok(std::string body) {
  FakeAnswer a;
  a.body = std::move(body);
  return a;
}

// Replaces an existing file. The mode is set afterwards because a new file's mode depends on the
// umask and an existing file keeps its old one. The stream is a temporary, so the content is
// written out before the mode changes.
void put(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat() looks at the entry itself, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits (bounded) for a condition that a background process brings about.
bool eventually(const std::function<bool()>& condition) {
  // 3000 rounds of 10 ms give about 30 seconds, plus the time the condition takes. The condition
  // is tested once more after the last pause, so a change during that pause still counts.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The package the fake release server offers: waits while "hold" exists in the fake directory,
// then exits with the code in "installer-exit".
std::string packageScript(const std::string& fakeDir) {
  // The script prints its arguments so that a test can find them in the installer's log. Without
  // an installer-exit file it ends with 0. The directory is put between single quotes, so its path
  // must not contain one.
  return "echo \"installer $*\"\n"
         "while [ -e '" +
         fakeDir +
         "/hold' ]; do sleep 0.05; done\n"
         "exit $(cat '" +
         fakeDir + "/installer-exit' 2>/dev/null || echo 0)\n";
}

// systemctl answers from files in the fake directory; MainPID defaults to the caller's pid,
// which is the service that runs it.
std::string fakeSystemctl(const std::string& fakeDir) {
  // The call is recorded before it is answered. The patterns are tried in order against all
  // arguments joined by spaces, and a call that fits none prints nothing. Without a main-pid file
  // the answer is $PPID, the process that started the script; writing another number there makes
  // the service appear to be run by something else.
  return "#!/bin/bash\n"
         "printf '%s\\n' \"systemctl $*\" >>'" +
         fakeDir +
         "/calls'\n"
         "case \"$*\" in\n"
         "  *--property=ExecStart*) cat '" +
         fakeDir +
         "/exec-start' ;;\n"
         "  *--property=MainPID*) if [ -e '" +
         fakeDir + "/main-pid' ]; then cat '" + fakeDir +
         "/main-pid'; else echo $PPID; fi ;;\n"
         "  *--property=FragmentPath*) cat '" +
         fakeDir +
         "/fragment' ;;\n"
         "  *list-units*) cat '" +
         fakeDir +
         "/units' 2>/dev/null ;;\n"
         "esac\n";
}

// systemd-run starts the command after its options in the background, detached, as the
// transient unit would.
std::string fakeSystemdRun(const std::string& fakeDir) {
  // Everything before the word bash is dropped, so "--user --collect … bash install.sh DIR" runs
  // "bash install.sh DIR". setsid gives it a session of its own and the ampersand lets the script
  // return at once, so the installer goes on when the service stops. The redirections keep it from
  // holding the caller's pipes open.
  return "#!/bin/bash\n"
         "printf '%s\\n' \"systemd-run $*\" >>'" +
         fakeDir +
         "/calls'\n"
         "while [ $# -gt 0 ] && [ \"$1\" != bash ]; do shift; done\n"
         "setsid \"$@\" </dev/null >/dev/null 2>&1 &\n";
}

// The install directory holds the program, its data and its updates, as a real installation would.
// Tests start the service themselves, because some change the release or the files first and one
// starts it twice.
class UpdateCommands : public ::testing::Test {
 protected:
  // One certificate authority serves the whole suite; each test's release server is created from
  // it.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  void SetUp() override {
    // A failed assertion here skips the test body, but TearDown() still runs, which is why that
    // checks service_ before stopping it.
    ASSERT_TRUE(ca_->ok()) << ca_->complaint();
    releases_ = std::make_unique<FakeReleaseServer>(*ca_);
    install_ = install.path();
    fake_ = fakeDir.path();
    program_ = install_ + "/varnholt";
    // The service runs from a copy, so that the program lies in the same directory as its data;
    // the installer is later told to install into this directory.
    std::filesystem::copy_file(VANTREL_VARNHOLT_BIN, program_);
    ::chmod(program_.c_str(), 0755);
    std::filesystem::create_directories(fake_ + "/bin");
    std::filesystem::create_directories(fake_ + "/units-dir");
    put(fake_ + "/bin/systemctl", fakeSystemctl(fake_), 0755);
    put(fake_ + "/bin/systemd-run", fakeSystemdRun(fake_), 0755);
    // The directory of this unit file is what the installer must receive as --unit-dir.
    put(fake_ + "/fragment", fake_ + "/units-dir/kestrum.service\n");
    package_ = packageScript(fake_);
    // By default the published digest fits the package. Tests that need a bad or changed release
    // call publish() again.
    publish(vantrel::crypto::sha256Hex(package_));
  }

  void TearDown() override {
    if (service_) service_->stop();
    // Lets an installer that is still waiting come to its end. If the file is already gone,
    // remove() just returns false.
    std::filesystem::remove(fake_ + "/hold");
  }

  // The five answers form a chain: the branch leads to a commit, the commit to the version
  // directories, the directory to the package with its size, and then come the checksum list and
  // the package itself. Only the digest varies; a later call puts new answers in place of the old
  // ones.
  void publish(const std::string& digest) {
    releases_->answer(kApi + "/branches/main", ok(R"({"commit":{"id":")" + kCommit + R"("}})"));
    releases_->answer(kApi + "/contents/service?ref=" + kCommit,
                      ok(R"([{"name":"v)" + kVersion + R"(","type":"dir"}])"));
    releases_->answer(kApi + "/contents/service/v" + kVersion + "?ref=" + kCommit,
                      ok(R"([{"name":")" + kPackage + R"(","type":"file","size":)" +
                         std::to_string(package_.size()) + "}]"));
    releases_->answer(raw("SHA256SUMS"), ok(digest + "  " + kPackage + "\n"));
    releases_->answer(raw(kPackage), ok(package_));
  }

  void startService() {
    put(fake_ + "/exec-start",
        program_ + " --listen '127.0.0.1:4321' -data-dir " + install_ + "/data\n");
    // The certificate file makes the service trust the fake release server. The fakes stand first
    // on PATH with the real directories behind them, since the scripts still need bash, cat and
    // setsid.
    service_ = Service::start(
        {.env = {"VARNHOLT_RELEASE_ORIGIN=" + releases_->origin(), "SSL_CERT_FILE=" + ca_->caFile(),
                 "PATH=" + fake_ + "/bin:" + std::getenv("PATH")},
         .dataDir = install_ + "/data",
         .program = program_});
    ASSERT_TRUE(service_);
  }

  // The arguments begin with the subcommand. The socket is always passed explicitly, so these
  // tests do not depend on where the client would look for it.
  RunResult update(std::vector<std::string> args) {
    args.insert(args.begin(), "update");
    args.push_back("--socket");
    args.push_back(socket());
    return kestrumctl(args);
  }

  std::string socket() const { return install_ + "/updates/control.sock"; }
  std::string journal() const { return readFile(install_ + "/updates/state.json"); }
  std::string calls() const { return readFile(fake_ + "/calls"); }
  // Takes the 32 characters after the first "id":" in the journal, skipping the six characters of
  // the key itself. Without an operation the result is empty, so callers check the length before
  // they build paths from it.
  std::string operationID() const {
    const std::string j = journal();
    auto at = j.find(R"("id":")");
    return at == std::string::npos ? "" : j.substr(at + 6, 32);
  }

  static inline TestCa* ca_ = nullptr;
  // Members are destroyed in reverse order, so the service and the release server, declared
  // further down, are gone before these directories are removed.
  TempDir install, fakeDir;
  std::string install_, fake_, program_, package_;
  std::unique_ptr<FakeReleaseServer> releases_;
  std::unique_ptr<Service> service_;
};

TEST_F(UpdateCommands, CheckUpgradeInstallAndReconcileAfterRestart) {
  startService();
  struct stat st {};
  ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto checked = update({"check", "--json"});
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  EXPECT_NE(checked.out.find(R"("available":true,"can_upgrade":true)"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find(R"("latest":{"version":"0.7.4","commit":")" + kCommit),
            std::string::npos);

  // Both files must be there before the upgrade: hold keeps the installer waiting while the checks
  // below look at it, and units makes systemctl list a running update unit. That unit's name
  // shares only its prefix with the real one.
  put(fake_ + "/hold", "");
  put(fake_ + "/units", "kestrum-update-x.service loaded active running\n");
  auto accepted = update({"upgrade", "--confirm", "0.7.4", "--json"});
  // Exit 0 means that the upgrade was accepted, not that it is finished; the answer still shows
  // the downloading phase.
  ASSERT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_EQ(
      accepted.out.rfind(
          R"({"accepted":true,"message":"升级已提交，客户端现在退出；独立 systemd 用户单元继续安装。稍后运行 kestrumctl update status 查看结果。","operation":{"id":")",
          0),
      0u)
      << accepted.out;
  EXPECT_NE(accepted.out.find(R"("phase":"downloading")"), std::string::npos);
  const std::string id = operationID();
  ASSERT_EQ(id.size(), 32u);
  const std::string opDir = install_ + "/updates/" + id;
  // The download and the launch happen in the background after the answer. Once the call is
  // recorded the journal is read without further waiting, so the service has to write the
  // installing phase before it calls systemd-run.
  ASSERT_TRUE(eventually([&] { return calls().find("systemd-run") != std::string::npos; }))
      << journal() << service_->log();
  EXPECT_NE(journal().find(R"("phase":"installing")"), std::string::npos);
  // The unit's name and its directory both carry the operation id. The wrapper gets that directory
  // and the package first, and everything after them is passed on to the package.
  EXPECT_NE(calls().find("systemd-run --user --collect --unit=kestrum-update-" + id +
                         " --property=Type=exec --property=UMask=0077"
                         " --property=RuntimeMaxSec=15min bash " +
                         opDir + "/install.sh " + opDir + " " + opDir +
                         "/package.run --listen 127.0.0.1:4321"
                         " --install-dir " +
                         install_ + " --unit-dir " + fake_ + "/units-dir\n"),
            std::string::npos)
      << calls();
  EXPECT_NE(calls().find("systemctl --user show kestrum.service --property=FragmentPath --value\n"),
            std::string::npos);
  // Both files are executable and closed to other users.
  EXPECT_EQ(::lstat((opDir + "/package.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(::lstat((opDir + "/install.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string log = readFile(install_ + "/updates/update.log");
  // The leading space skips whatever stands before the message on its line.
  EXPECT_NE(log.find(" service update accepted version=0.7.4 phase=downloading\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" launching installer version=0.7.4 listen=127.0.0.1:4321\n"),
            std::string::npos)
      << log;

  // While the installer unit runs, another upgrade or check is refused.
  auto again = update({"upgrade", "--confirm", "0.7.4", "--json"});
  EXPECT_EQ(again.exitCode, 5) << again.err;
  EXPECT_NE(again.err.find(
                R"("code":"conflict","message":"update conflict: upgrade already in progress")"),
            std::string::npos)
      << again.err;
  auto during = update({"check", "--json"});
  EXPECT_EQ(during.exitCode, 5) << during.err;

  // The installer stops the service, finishes, and the journal shows the outcome meanwhile.
  EXPECT_EQ(service_->stop(), 0);
  std::filesystem::remove(fake_ + "/hold");
  ASSERT_TRUE(eventually([&] { return exists(opDir + "/result"); }));
  // The wrapper stores the package's exit code, here 0 because there is no installer-exit file.
  EXPECT_EQ(readFile(opDir + "/result"), "0\n");
  EXPECT_NE(readFile(opDir + "/installer.log")
                .find("installer --listen 127.0.0.1:4321 --install-dir " + install_),
            std::string::npos);
  // No service listens now, so the client works out the state from the files in the updates
  // directory. It still exits with 0 and says that the service is not available.
  auto offline = update({"status", "--json"});
  EXPECT_EQ(offline.exitCode, 0) << offline.err;
  EXPECT_NE(offline.out.find(R"("phase":"succeeded")"), std::string::npos) << offline.out;
  EXPECT_NE(offline.out.find(R"("service_available":false,"socket":")" + socket() + "\"}"),
            std::string::npos)
      << offline.out;

  // Restarted, the service still runs 0.7.3: the upgrade did not take.
  std::filesystem::remove(fake_ + "/units");
  startService();
  auto status = update({"status", "--json"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  // The recorded exit code 0 is not enough: the service compares its own version with the target
  // and changes the outcome from succeeded to failed. The message keeps both facts, result=0 and
  // recorded=true.
  EXPECT_NE(status.out.find(R"("phase":"failed","started_at")"), std::string::npos) << status.out;
  EXPECT_NE(
      status.out.find("installer did not complete successfully (result=0, recorded=true); see " +
                      opDir + "/installer.log and backups in " + install_),
      std::string::npos)
      << status.out;
}

TEST_F(UpdateCommands, ChecksumMismatchFailsWithoutInstaller) {
  // Sixty-four letters have the form of a SHA-256 digest, so the checksum list can be read and
  // only the comparison with the package fails.
  publish(std::string(64, 'a'));
  startService();
  ASSERT_EQ(update({"check"}).exitCode, 0);
  auto accepted = update({"upgrade", "--confirm", "0.7.4"});
  // The upgrade is still accepted, because the package is downloaded only afterwards. The failure
  // therefore shows up in the journal and not in the exit code.
  ASSERT_EQ(accepted.exitCode, 0) << accepted.err;
  ASSERT_TRUE(eventually([&] {
    return journal().find(R"("phase":"failed")") != std::string::npos;
  })) << journal();
  EXPECT_NE(journal().find(R"("error":"package checksum mismatch")"), std::string::npos);
  // The digest is compared before anything is launched, so systemd-run must not appear among the
  // calls.
  EXPECT_EQ(calls().find("systemd-run"), std::string::npos);
  // The log line follows the journal write.
  EXPECT_TRUE(eventually([&] {
    return readFile(install_ + "/updates/update.log")
               .find(" service update failed version=0.7.4 error=package checksum mismatch\n") !=
           std::string::npos;
  }));
}

TEST_F(UpdateCommands, RefusalsKeepTheirStatusAndCode) {
  startService();
  // All cases share one service and run in this order, each building on the state the last one
  // left. before() prepares the case, and err is a part of the JSON error to look for. The first
  // case works only because nothing has been checked yet.
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> args;
    int exit;
    std::string err;
  } const cases[] = {
      {"upgrade before any check",
       [] {},
       {"upgrade", "--confirm", "0.7.4"},
       5,
       R"("code":"conflict","message":"update conflict: check the latest stable release first")"},
      {"upgrade to another version",
       [&] { ASSERT_EQ(update({"check"}).exitCode, 0); },
       {"upgrade", "--confirm", "0.7.9"},
       5,
       R"("message":"update conflict: check the latest stable release first")"},
      {"release changed since the check",
       [&] {
         ASSERT_EQ(update({"check"}).exitCode, 0);
         // Changing the digest after the check makes the release differ from the one that was
         // checked, although the version is the same.
         publish(std::string(64, 'b'));
       },
       {"upgrade", "--confirm", "0.7.4"},
       5,
       R"("message":"update conflict: release changed; check again")"},
      {"service not run by its unit",
       [&] {
         // Puts the valid digest back, so that the process id is the only reason left to refuse.
         // This case has to be last, since main-pid is not removed again.
         publish(vantrel::crypto::sha256Hex(package_));
         put(fake_ + "/main-pid", "1\n");
         ASSERT_EQ(update({"check"}).exitCode, 0);
       },
       {"upgrade", "--confirm", "0.7.4"},
       4,
       R"("code":"unsupported","message":"automatic update unsupported: daemon is not managed by its systemd user service")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    // The cases are constant, so --json is added to a copy; it makes the client print errors as
    // JSON with their code.
    auto r = update([&] {
      auto a = c.args;
      a.push_back("--json");
      return a;
    }());
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A refused upgrade leaves no journal, and neither do the checks made along the way.
  EXPECT_FALSE(exists(install_ + "/updates/state.json"));
}

TEST_F(UpdateCommands, UnreachableReleaseServerIsAnUpdateFailure) {
  startService();
  // Shut down only after the service has started, so the service keeps an origin that nothing
  // answers at.
  releases_.reset();
  auto r = update({"check", "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(R"("code":"update","message":"fetch release: )"), std::string::npos)
      << r.err;
  // The failed check is remembered: a later status succeeds as a command and reports the error.
  auto status = update({"status", "--json"});
  EXPECT_NE(status.out.find(R"("check_error":"fetch release: )"), std::string::npos) << status.out;
}

TEST_F(UpdateCommands, ASecondServiceRunsWithoutTheControlSocket) {
  startService();
  // It uses the same data directory as the first service, so both want the same control socket.
  // The second one must start all the same and only log that update control is unavailable.
  auto second = Service::start({.dataDir = install_ + "/data"});
  ASSERT_TRUE(second);
  EXPECT_NE(second->log().find("service update control unavailable: update conflict\n"),
            std::string::npos)
      << second->log();
  EXPECT_EQ(second->stop(), 0);
  // The first service still answers on the socket after the second one has come and gone.
  EXPECT_EQ(update({"status"}).exitCode, 0);
}

TEST_F(UpdateCommands, ControlPathThatIsNotASocket) {
  std::filesystem::create_directories(install_ + "/updates");
  // An ordinary file takes the socket's place before the start. The service has to come up
  // regardless and give the reason in its log.
  put(socket(), "");
  startService();
  EXPECT_NE(service_->log().find(
                "service update control unavailable: update control path is not a socket\n"),
            std::string::npos)
      << service_->log();
}

TEST_F(UpdateCommands, ControlBodiesAndMethods) {
  // curl talks to the socket directly, because the client would not send bodies like these.
  startService();
  struct Case {
    std::vector<std::string> curl;
    std::string answer;
  } const cases[] = {
      {{"-X", "POST", "http://localhost/api/v1/update/check"},
       "422 {\"code\":\"arguments\",\"message\":\"update request must be a JSON object\"}\n"},
      {{"--data", R"({"x":1})", "http://localhost/api/v1/update/check"},
       "422 {\"code\":\"arguments\",\"message\":\"json: unknown field \\\"x\\\"\"}\n"},
      {{"--data", "{}{}", "http://localhost/api/v1/update/check"},
       "422 {\"code\":\"arguments\",\"message\":\"unexpected data after update request\"}\n"},
      {{"--data", "{" + std::string(4095, ' ') + "}", "http://localhost/api/v1/update/check"},
       "422 {\"code\":\"arguments\",\"message\":\"invalid update request body\"}\n"},
      {{"--data", R"({"target_version":"0.7.4","x":1})", "http://localhost/api/v1/update/upgrade"},
       "422 {\"code\":\"arguments\",\"message\":\"target_version is required in a JSON "
       "object\"}\n"},
      {{"--data", R"({"target_version":""})", "http://localhost/api/v1/update/upgrade"},
       "422 {\"code\":\"arguments\",\"message\":\"target_version is required in a JSON "
       "object\"}\n"},
      {{"http://localhost/api/v1/update/check"}, "405 Method Not Allowed\n"},
      {{"http://localhost/api/v1/nothing"}, "404 404 page not found\n"},
  };
  // curl prints the status code, which -w asks for, while -o stores the body in a file, and the
  // two are joined with a space. That is why the unknown path reads "404 404 page not found": the
  // second number is part of the body. The padded body is 4097 bytes long, the two braces and 4095
  // spaces, and is refused as a whole although it is valid JSON.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--unix-socket", socket(), "-w",
                                     "%{http_code}",  "-o", fake_ + "/body"};
    argv.insert(argv.end(), c.curl.begin(), c.curl.end());
    auto r = runProgram(argv);
    EXPECT_EQ(r.out + " " + readFile(fake_ + "/body"), c.answer) << c.curl.back();
  }
  auto head = runProgram({"/usr/bin/curl", "-s", "-i", "--unix-socket", socket(),
                          "http://localhost/api/v1/update/check"});
  // The 405 answer must also say which method is allowed.
  EXPECT_NE(head.out.find("Allow: POST\r\n"), std::string::npos) << head.out;
  auto status = runProgram(
      {"/usr/bin/curl", "-s", "-i", "--unix-socket", socket(), "http://localhost/api/v1/update"});
  EXPECT_NE(status.out.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(status.out.find("Cache-Control: no-store\r\n"), std::string::npos);
}

TEST(UpdateCommandLine, UsageErrorsBeforeTheSocketIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{"update"},
       "用法：kestrumctl update check|status，或 kestrumctl update upgrade --confirm VERSION；可加 "
       "--socket PATH"},
      {{"update", "install"}, "用法：kestrumctl update check|status"},
      {{"update", "upgrade"},
       "请先运行 kestrumctl update check，再用 --confirm VERSION 明确确认稳定版号"},
      {{"update", "upgrade", "--confirm", "v0.7.4"}, "请先运行 kestrumctl update check"},
      {{"update", "upgrade", "--confirm", "0.7"}, "请先运行 kestrumctl update check"},
      {{"update", "status", "--server", "http://127.0.0.1:1"},
       "升级命令仅支持本机 Unix socket，请使用 --socket PATH，不支持 --server/--port"},
      {{"update", "check", "--port", "8080"}, "不支持 --server/--port"},
      {{"update", "check", "--socket", ""}, "--socket 不能为空"},
  };
  // Exit 2, where a failed connection would give 3, shows that the arguments were judged first. A
  // version needs all three numbers and no leading v, so both "0.7" and "v0.7.4" are refused. Some
  // messages are only the beginning of the real text, hence the search.
  for (const auto& c : cases) {
    auto r = kestrumctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(UpdateCommandLine, SocketPathRules) {
  TempDir dir;
  // A relative socket is made absolute; nothing listens there: a network failure.
  auto relative =
      kestrumctl({.args = {"update", "check", "--socket", "./run/control.sock", "--json"},
                  .env = {"KESTRUM_SERVER=::bad"},
                  .cwd = dir.path()});
  // The malformed server address in the environment plays no part in update commands: the result
  // is a failed connection, not a usage error. The path in the message has lost its "./" and
  // starts at the working directory.
  EXPECT_EQ(relative.exitCode, 3) << relative.err;
  EXPECT_NE(relative.err.find(dir.path() + "/run/control.sock"), std::string::npos) << relative.err;
  // An accepted confirmation with build identifiers reaches the socket.
  auto build = kestrumctl(
      {"update", "upgrade", "--confirm", "0.7.4+build.2", "--socket", dir.path() + "/none.sock"});
  // Exit 3 instead of 2 means that the version was accepted and the client went on to connect.
  EXPECT_EQ(build.exitCode, 3) << build.err;

  // Installed beside the service: its updates directory; elsewhere: the home directory's.
  const std::string installed = dir.path() + "/kestrumctl";
  // The client has to run from this copy, because it looks for the service beside its own file. An
  // empty file named varnholt is enough for that, together with the data and updates directories.
  std::filesystem::copy_file(kestrumctlPath(), installed);
  ::chmod(installed.c_str(), 0755);
  std::filesystem::create_directories(dir.path() + "/data");
  put(dir.path() + "/varnholt", "");
  std::filesystem::create_directories(dir.path() + "/updates");
  auto beside =
      runProgram({installed, "update", "status", "--json"}, {"HOME=" + dir.path() + "/home"});
  // HOME is set to another place, so the path in the message shows that the neighbouring
  // installation goes first.
  EXPECT_EQ(beside.exitCode, 3) << beside.err;
  EXPECT_NE(beside.err.find(dir.path() + "/updates/control.sock"), std::string::npos) << beside.err;
  auto home =
      kestrumctl({.args = {"update", "status", "--json"}, .env = {"HOME=" + dir.path() + "/h"}});
  // The client at its usual place has no such neighbours here and falls back to .kestrum/updates
  // below HOME. That directory does not exist, which counts as a failed connection too.
  EXPECT_EQ(home.exitCode, 3) << home.err;
  EXPECT_NE(home.err.find(dir.path() + "/h/.kestrum/updates/control.sock"), std::string::npos)
      << home.err;
}

}  // namespace
