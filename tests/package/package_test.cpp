// The release package made by scripts/package, run for real: bash runs the .run file, which
// unpacks itself and installs into a temporary HOME. A fake "systemctl" first on PATH starts
// and stops the unit's ExecStart as a plain background process, so the installed varnholt
// really serves on a free loopback port; a fake "systemd-run" starts the service's installer
// wrapper detached, as the transient unit would.
//
// Versions: the suite packages this build's programs, and the same varnholt with its version
// text patched to a higher one of the same length (the version is fixed at build time; a
// second build would cost minutes), and a "varnholt" script that reports a third version and
// exits at once, as a release that never answers.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "base/digest.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/release_server.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kCommit = "89abcdef0123456789abcdef0123456789abcdef";
const std::string kApi = "/api/v1/repos/released/kestrum_release";

void put(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

std::string fileDigest(const std::string& path) {
  return vantrel::crypto::sha256Hex(readFile(path));
}

// Waits (bounded) for a condition that a background process brings about.
bool eventually(const std::function<bool()>& condition, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// Every file below `dir` with its digest, every directory by name: what "untouched" compares.
std::map<std::string, std::string> treeDigest(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    tree[name] = entry.is_regular_file() ? fileDigest(entry.path()) : "directory";
  }
  return tree;
}

// The version text one step higher at the same length: "0.7.3" gives "0.7.4", "0.7.9" "1.7.9".
std::string bumped(std::string version, int steps) {
  if (version.back() + steps <= '9') {
    version.back() = static_cast<char>(version.back() + steps);
  } else if (version.front() + steps <= '9') {
    version.front() = static_cast<char>(version.front() + steps);
  } else {
    ADD_FAILURE() << "no higher version of the same length than " << version;
  }
  return version;
}

// `text` with every "@NAME@" replaced by its value.
std::string filled(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (size_t at; (at = text.find("@" + name + "@")) != std::string::npos;) {
      text.replace(at, name.size() + 2, value);
    }
  }
  return text;
}

// systemctl --user for one unit file, started in its WorkingDirectory: the service's pid in
// service.pid, its output in service.log; every call recorded in "calls". list-units reports an
// installer unit from the moment the fake systemd-run accepted it until its command has ended.
std::string fakeSystemctl(const std::string& fake, const std::string& unitFile) {
  return filled(R"sh(#!/bin/bash
fake='@FAKE@'
unit='@UNIT@'
printf '%s\n' "systemctl $*" >>"$fake/calls"
alive() { local s; s=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [[ $s != Z ]]; }
running() { [[ -f $fake/service.pid ]] && alive "$(<"$fake/service.pid")"; }
stop() {
  if running; then
    local pid; pid=$(<"$fake/service.pid")
    kill "$pid"
    for _ in $(seq 400); do alive "$pid" || break; sleep 0.05; done
  fi
  rm -f "$fake/service.pid"
}
start() {
  local words; read -r -a words <<<"$(sed -n 's/^ExecStart=//p' "$unit" | tail -n 1)"
  cd "$(sed -n 's/^WorkingDirectory=//p' "$unit" | tail -n 1)" || cd /
  "${words[@]}" </dev/null >>"$fake/service.log" 2>&1 9>&- &
  echo $! >"$fake/service.pid"
}
case "$*" in
  "--user daemon-reload" | "--user enable kestrum.service" | "--user reset-failed kestrum.service") ;;
  "--user restart kestrum.service") stop; start ;;
  "--user start kestrum.service") running || start ;;
  "--user stop kestrum.service" | "--user disable --now kestrum.service") stop ;;
  *--property=ExecStart*) sed -n 's/^ExecStart=//p' "$unit" | tail -n 1 ;;
  *--property=MainPID*) if running; then cat "$fake/service.pid"; else echo 0; fi ;;
  *--property=FragmentPath*) echo "$unit" ;;
  *list-units*)
    name=${*: -1}
    if [[ -f $fake/$name.running ]]; then echo "$name loaded active running"; fi ;;
  *) echo "fake systemctl: unexpected call: $*" >&2; exit 1 ;;
esac
# Calls that have returned, for tests that act between two steps of the installer.
printf '%s\n' "systemctl $*" >>"$fake/returned"
)sh",
                {{"FAKE", fake}, {"UNIT", unitFile}});
}

// systemd-run starts the command after its options detached and, as the user manager would,
// without the caller's open files (the service's listening sockets among them). The unit counts
// as running until the command ends; the pid of the process watching it is kept for TearDown.
std::string fakeSystemdRun(const std::string& fake) {
  return filled(R"sh(#!/bin/bash
fake='@FAKE@'
printf '%s\n' "systemd-run $*" >>"$fake/calls"
unit=""
while [[ $# -gt 0 && $1 != bash ]]; do
  case $1 in --unit=*) unit=${1#--unit=} ;; esac
  shift
done
touch "$fake/$unit.service.running"
(
  for fd in $(ls "/proc/$BASHPID/fd"); do
    case $fd in 0 | 1 | 2 | 255) ;; *) eval "exec $fd>&-" ;; esac
  done
  exec </dev/null >/dev/null 2>&1
  setsid -w "$@"
  rm -f "$fake/$unit.service.running"
) &
echo $! >"$fake/$unit.service.pid"
)sh",
                {{"FAKE", fake}});
}

// The packages the suite makes once: this build's programs (version `current`), the patched
// higher version (`next`) and the broken one (`broken`); each in its own release tree.
struct Packages {
  TempDir dir;
  std::string current, next, broken;        // versions
  std::map<std::string, std::string> run;   // version -> package path
  std::map<std::string, std::string> tree;  // version -> release tree root
};
Packages* packages = nullptr;

void makePackage(const std::string& varnholt, const std::string& version) {
  std::string tree = packages->dir.path() + "/tree-" + version;
  RunResult r = runProgram(
      {std::string(VANTREL_SOURCE_DIR) + "/scripts/package", tree},
      {"VANTREL_PACKAGE_VARNHOLT=" + varnholt, "VANTREL_PACKAGE_KESTRUMCTL=" VANTREL_KESTRUMCTL_BIN,
       "VANTREL_PACKAGE_VERSION=" + version},
      300000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The script prints the package's path last.
  std::string path = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(path.rfind(tree + "/service/v" + version + "/kestrum-" + version + "-linux-", 0), 0u)
      << r.out;
  packages->tree[version] = tree;
  packages->run[version] = path;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    packages = new Packages();
    RunResult v = runProgram({VANTREL_VARNHOLT_BIN, "-version"});
    ASSERT_EQ(v.out.rfind("Vantrel v", 0), 0u) << v.out;
    packages->current = v.out.substr(9, v.out.find('\n') - 9);
    packages->next = bumped(packages->current, 1);
    packages->broken = bumped(packages->current, 2);

    // The same program with every occurrence of its version text replaced.
    std::string program = readFile(VANTREL_VARNHOLT_BIN);
    for (size_t at = 0; (at = program.find(packages->current, at)) != std::string::npos;) {
      program.replace(at, packages->next.size(), packages->next);
    }
    std::string nextProgram = packages->dir.path() + "/varnholt-next";
    put(nextProgram, program, 0755);
    program.clear();
    std::string brokenProgram = packages->dir.path() + "/varnholt-broken";
    put(brokenProgram,
        "#!/bin/sh\n[ \"$1\" = -version ] && { echo 'Vantrel v" + packages->broken +
            "'; exit 0; }\necho 'this build never serves' >&2\nexit 1\n",
        0755);

    makePackage(VANTREL_VARNHOLT_BIN, packages->current);
    makePackage(nextProgram, packages->next);
    makePackage(brokenProgram, packages->broken);
  }
  static void TearDownTestSuite() {
    delete packages;
    packages = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [version, run] : packages->run) {
      ASSERT_TRUE(fs::exists(run)) << "package of " << version << " missing";
    }
    home_ = home.path();
    fake_ = fake.path();
    port_ = freePort();
    listen_ = "127.0.0.1:" + std::to_string(port_);
    fs::create_directories(fake_ + "/bin");
    put(fake_ + "/bin/systemctl", fakeSystemctl(fake_, unitFile()), 0755);
    put(fake_ + "/bin/systemd-run", fakeSystemdRun(fake_), 0755);
  }

  // An installer still at work (after a failed expectation) would restart the service: let it
  // end first.
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(fake_)) {
      if (entry.path().extension() != ".pid" || entry.path().filename() == "service.pid") continue;
      std::string pid = readFile(entry.path());
      while (!pid.empty() && pid.back() == '\n') pid.pop_back();
      eventually(
          [&] {
            return !fs::exists("/proc/" + pid + "/cmdline") ||
                   readFile("/proc/" + pid + "/cmdline").empty();
          },
          180);
    }
    systemctl({"--user", "stop", "kestrum.service"});
  }

  std::string installDir() const { return home_ + "/.kestrum"; }
  std::string unitFile() const { return home_ + "/.config/systemd/user/kestrum.service"; }

  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e = {"HOME=" + home_, "PATH=" + fake_ + "/bin:" + getenv("PATH"),
                                  "XDG_CONFIG_HOME="};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }

  // Runs a package as the upgrade does: bash PACKAGE --listen ... --install-dir ... --unit-dir ...
  RunResult upgradeTo(const std::string& version, std::vector<std::string> extraEnv = {}) {
    return runProgram({"/bin/bash", packages->run.at(version), "--listen", listen_, "--install-dir",
                       installDir(), "--unit-dir", home_ + "/.config/systemd/user"},
                      env(std::move(extraEnv)), 180000);
  }

  RunResult systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), fake_ + "/bin/systemctl");
    return runProgram(args, env());
  }

  // The version the service on the port reports, or "" when nothing answers.
  std::string servedVersion() {
    HttpResponse r = httpRequest(port_, "GET", "/api/v1/config");
    if (r.status != 200) return "";
    return std::string(boost::json::parse(r.body).at("app_version").as_string());
  }

  std::string calls() { return readFile(fake_ + "/calls"); }

  // A functional domain the service stores, to see the data survive.
  void addDomain(const std::string& code) {
    HttpResponse r = httpRequest(port_, "POST", "/api/v1/functional-domains",
                                 R"({"code":")" + code + R"(","name":"网络"})",
                                 {{"Content-Type", "application/json"}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  bool hasDomain(const std::string& code) {
    return httpRequest(port_, "GET", "/api/v1/functional-domains").body.find(code) !=
           std::string::npos;
  }

  TempDir home, fake;
  std::string home_, fake_, listen_;
  uint16_t port_ = 0;
};

TEST_F(Package, ReleaseTreeListsThePackageWithItsChecksum) {
  const std::string& v = packages->current;
  std::string dir = packages->tree.at(v) + "/service/v" + v;
  std::string name = fs::path(packages->run.at(v)).filename();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"SHA256SUMS", name}));
  EXPECT_EQ(readFile(dir + "/SHA256SUMS"), fileDigest(dir + "/" + name) + "  " + name + "\n");

  // The package holds what it installs, and the payload checks itself before it runs.
  RunResult listed = runProgram({"/bin/bash", dir + "/" + name, "--list"});
  for (const char* file : {"varnholt", "kestrumctl", "kestrumctl.bash", "install.sh", "VERSION"}) {
    EXPECT_NE(listed.out.find(std::string("./") + file), std::string::npos) << file;
  }
  EXPECT_EQ(runProgram({"/bin/bash", dir + "/" + name, "--check"}).exitCode, 0);

  // A program whose version is not the one asked for is not packaged.
  RunResult mismatch = runProgram(
      {std::string(VANTREL_SOURCE_DIR) + "/scripts/package", packages->dir.path() + "/x"},
      {"VANTREL_PACKAGE_VARNHOLT=" VANTREL_VARNHOLT_BIN,
       "VANTREL_PACKAGE_KESTRUMCTL=" VANTREL_KESTRUMCTL_BIN,
       "VANTREL_PACKAGE_VERSION=" + packages->next});
  EXPECT_NE(mismatch.exitCode, 0);
  EXPECT_NE(mismatch.err.find("varnholt reports " + v + ", not " + packages->next),
            std::string::npos)
      << mismatch.err;
  EXPECT_FALSE(fs::exists(packages->dir.path() + "/x/service/v" + packages->next));
}

TEST_F(Package, FirstInstallWithDefaultsRunsAManagedService) {
  // A person runs the package; only the port is chosen (8080 may be taken on a test host).
  RunResult r = runProgram({"/bin/bash", packages->run.at(packages->current), "--listen", listen_},
                           env(), 180000);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(servedVersion(), packages->current);

  for (const char* program : {"varnholt", "kestrumctl", "kestrumctl.bash"}) {
    EXPECT_TRUE(fs::is_regular_file(installDir() + "/" + program)) << program;
  }
  EXPECT_EQ(fs::status(installDir() + "/varnholt").permissions() & fs::perms::all, fs::perms(0755));
  std::string unit = readFile(unitFile());
  EXPECT_NE(unit.find("\nExecStart=" + installDir() + "/varnholt --listen " + listen_ +
                      " --data-dir " + installDir() + "/data\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos);
  EXPECT_EQ(calls(),
            "systemctl --user daemon-reload\n"
            "systemctl --user enable kestrum.service\n"
            "systemctl --user restart kestrum.service\n");
  for (const char* hint : {"systemctl --user start kestrum.service",
                           "systemctl --user stop kestrum.service", "loginctl enable-linger",
                           "kestrumctl update check", "kestrumctl update upgrade --confirm"}) {
    EXPECT_NE(r.out.find(hint), std::string::npos) << hint << " missing from:\n" << r.out;
  }

  // The installed client finds the service's control socket, and the service sees itself run
  // by its unit from the install directory: nothing stands in the way of an upgrade.
  RunResult status =
      runProgram({installDir() + "/kestrumctl", "--json", "update", "status"}, env());
  ASSERT_EQ(status.exitCode, 0) << status.err;
  auto view = boost::json::parse(status.out).as_object();
  EXPECT_EQ(view.at("current_version").as_string(), packages->current);
  EXPECT_FALSE(view.contains("unsupported_reason")) << status.out;
}

TEST_F(Package, UpgradeKeepsDataOptionsAndABackup) {
  ASSERT_EQ(upgradeTo(packages->current).exitCode, 0);
  addDomain("NET");
  std::string oldProgram = fileDigest(installDir() + "/varnholt");
  // An option the administrator added to the unit is carried over.
  std::string unit = readFile(unitFile());
  unit.replace(unit.find("/data\n") + 5, 1, " -timezone UTC\n");
  put(unitFile(), unit);
  ASSERT_EQ(systemctl({"--user", "restart", "kestrum.service"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return servedVersion() == packages->current; }));

  RunResult r = upgradeTo(packages->next);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(servedVersion(), packages->next);
  EXPECT_TRUE(hasDomain("NET"));
  EXPECT_NE(httpRequest(port_, "GET", "/api/v1/config").body.find(R"("timezone":"UTC")"),
            std::string::npos);
  EXPECT_NE(readFile(unitFile()).find("/data -timezone UTC\n"), std::string::npos)
      << readFile(unitFile());
  EXPECT_EQ(fileDigest(installDir() + "/backup/varnholt"), oldProgram);
  EXPECT_EQ(readFile(installDir() + "/backup/kestrum.service"), unit);
  EXPECT_NE(r.out.find("replacing " + packages->current), std::string::npos) << r.out;
  // Nothing temporary is left beside the installed files.
  for (const auto& entry : fs::directory_iterator(installDir())) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == ".install.lock" || name[0] != '.') << name;
  }
}

TEST_F(Package, NewVersionThatNeverAnswersIsRolledBack) {
  ASSERT_EQ(upgradeTo(packages->current).exitCode, 0);
  addDomain("NET");
  ASSERT_EQ(systemctl({"--user", "stop", "kestrum.service"}).exitCode, 0);
  auto data = treeDigest(installDir() + "/data");
  std::string program = fileDigest(installDir() + "/varnholt");
  std::string unit = readFile(unitFile());
  ASSERT_EQ(systemctl({"--user", "start", "kestrum.service"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return servedVersion() == packages->current; }));

  RunResult r = upgradeTo(packages->broken, {"KESTRUM_INSTALL_WAIT=3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("installer: FAILED: installing " + packages->broken +
                       " did not complete (waiting for version " + packages->broken +
                       " to answer on http://" + listen_ +
                       "/api/v1); the previous installation was restored"),
            std::string::npos)
      << r.out << r.err;

  // The old programs and unit are back, and the old service serves the old data.
  EXPECT_EQ(servedVersion(), packages->current);
  EXPECT_TRUE(hasDomain("NET"));
  EXPECT_EQ(fileDigest(installDir() + "/varnholt"), program);
  EXPECT_EQ(readFile(unitFile()), unit);
  ASSERT_EQ(systemctl({"--user", "stop", "kestrum.service"}).exitCode, 0);
  EXPECT_EQ(treeDigest(installDir() + "/data"), data);
}

TEST_F(Package, InstallerStoppedWhileWaitingRestoresThePreviousVersion) {
  ASSERT_EQ(upgradeTo(packages->current).exitCode, 0);
  std::string program = fileDigest(installDir() + "/varnholt");
  // systemd stops the installer unit (after RuntimeMaxSec) by signalling every process in it:
  // here its own process group, once the installer waits for the new version: after the
  // second restart has returned (stopping the old service can take a while on a busy machine).
  std::string script =
      "setsid /bin/bash \"$0\" --listen \"$1\" --install-dir \"$2\" --unit-dir \"$3\" & pid=$!\n"
      "until [ \"$(grep -c 'restart kestrum.service' \"$4\" 2>/dev/null)\" = 2 ]; do sleep 0.1; "
      "done\n"
      "sleep 1\n"
      "kill -TERM -- -$pid\n"
      "wait $pid\n";
  RunResult r = runProgram({"/bin/bash", "-c", script, packages->run.at(packages->broken), listen_,
                            installDir(), home_ + "/.config/systemd/user", fake_ + "/returned"},
                           env({"KESTRUM_INSTALL_WAIT=120"}), 180000);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("installer: FAILED: installing " + packages->broken +
                       " did not complete (waiting for version " + packages->broken +
                       " to answer on http://" + listen_ + "/api/v1, terminated)"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(servedVersion(), packages->current);
  EXPECT_EQ(fileDigest(installDir() + "/varnholt"), program);
}

TEST_F(Package, FailedFirstInstallLeavesNoProgramsOrUnit) {
  RunResult r = upgradeTo(packages->broken, {"KESTRUM_INSTALL_WAIT=2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("installer: FAILED: installing " + packages->broken), std::string::npos)
      << r.err;
  for (const char* file : {"varnholt", "kestrumctl", "kestrumctl.bash", "backup"}) {
    EXPECT_FALSE(fs::exists(installDir() + "/" + file)) << file;
  }
  EXPECT_FALSE(fs::exists(unitFile()));
  EXPECT_EQ(systemctl({"--user", "show", "kestrum.service", "--property=MainPID", "--value"}).out,
            "0\n");
}

TEST_F(Package, RefusesUnsafeArgumentsBeforeChangingAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--install-dir", "relative/dir"}, "not a plain absolute directory"},
      {{"--install-dir", home_ + "/a b"}, "not a plain absolute directory"},
      {{"--install-dir", home_ + "/50%"}, "not a plain absolute directory"},
      {{"--unit-dir", home_ + "/$HOME"}, "not a plain absolute directory"},
      {{"--install-dir", home_ + "/x/../etc"}, "not a plain absolute directory"},
      {{"--install-dir"}, "--install-dir needs a value"},
      {{"--listen", ""}, "--listen needs a value"},
      {{"--listen", "127.0.0.1:80 --data-dir /"}, "not a listen address"},
      {{"--listen", "localhost"}, "not a listen address"},
      {{"--upgrade"}, "unknown argument: --upgrade"},
  };
  // The package hands its options to the installer...
  RunResult viaPackage = runProgram(
      {"/bin/bash", packages->run.at(packages->current), "--install-dir", "relative/dir"}, env(),
      60000);
  EXPECT_EQ(viaPackage.exitCode, 2);
  EXPECT_NE(viaPackage.err.find("installer: error: not a plain absolute directory"),
            std::string::npos)
      << viaPackage.err;
  // ...so the table runs the installer unpacked once, without unpacking it for every case.
  TempDir unpacked;
  ASSERT_EQ(runProgram({"/bin/bash", packages->run.at(packages->current), "--noexec", "--target",
                        unpacked.path()})
                .exitCode,
            0);
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/bin/bash", unpacked.path() + "/install.sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = runProgram(argv, env(), 60000);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_NE(r.err.find("installer: error: " + c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(installDir()));
  EXPECT_FALSE(fs::exists(home_ + "/.config"));
  EXPECT_EQ(calls(), "");
}

TEST_F(Package, UpgradeThroughKestrumctlFromTheReleaseServer) {
  TestCa ca;
  ASSERT_TRUE(ca.ok()) << ca.complaint();
  FakeReleaseServer releases(ca);
  // The release tree of the next version, published as scripts/package laid it out.
  const std::string& next = packages->next;
  std::string versionDir = packages->tree.at(next) + "/service/v" + next;
  releases.answer(kApi + "/branches/main", {.body = R"({"commit":{"id":")" + kCommit + R"("}})"});
  std::string dirs, files;
  for (const auto& entry : fs::directory_iterator(packages->tree.at(next) + "/service")) {
    dirs += std::string(dirs.empty() ? "" : ",") + R"({"name":")" +
            entry.path().filename().string() + R"(","type":"dir"})";
  }
  for (const auto& entry : fs::directory_iterator(versionDir)) {
    std::string name = entry.path().filename();
    files += std::string(files.empty() ? "" : ",") + R"({"name":")" + name +
             R"(","type":"file","size":)" + std::to_string(entry.file_size()) + "}";
    releases.answer(
        "/released/kestrum_release/raw/commit/" + kCommit + "/service/v" + next + "/" + name,
        {.body = readFile(entry.path())});
  }
  releases.answer(kApi + "/contents/service?ref=" + kCommit, {.body = "[" + dirs + "]"});
  releases.answer(kApi + "/contents/service/v" + next + "?ref=" + kCommit,
                  {.body = "[" + files + "]"});

  std::vector<std::string> serviceEnv = {"VARNHOLT_RELEASE_ORIGIN=" + releases.origin(),
                                         "SSL_CERT_FILE=" + ca.caFile()};
  ASSERT_EQ(upgradeTo(packages->current, serviceEnv).exitCode, 0);
  addDomain("NET");
  std::string client = installDir() + "/kestrumctl";

  RunResult check = runProgram({client, "--json", "update", "check"}, env());
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  auto view = boost::json::parse(check.out).as_object();
  EXPECT_TRUE(view.at("available").as_bool()) << check.out;
  EXPECT_TRUE(view.at("can_upgrade").as_bool()) << check.out;

  RunResult upgrade = runProgram({client, "--json", "update", "upgrade", "--confirm", next}, env());
  ASSERT_EQ(upgrade.exitCode, 0) << upgrade.out << upgrade.err;
  std::string id(boost::json::parse(upgrade.out).at("operation").at("id").as_string().c_str());

  // The installer replaces and restarts the service; the restarted service settles the journal.
  std::string phase, lastStatus;
  ASSERT_TRUE(eventually(
      [&] {
        RunResult s = runProgram({client, "--json", "update", "status"}, env());
        if (s.exitCode != 0 || s.out.find("\"service_available\"") != std::string::npos) {
          return false;
        }
        lastStatus = s.out;
        phase = boost::json::parse(s.out).at("operation").at("phase").as_string().c_str();
        return phase == "succeeded" || phase == "failed";
      },
      120))
      << readFile(installDir() + "/updates/" + id + "/installer.log");
  EXPECT_EQ(phase, "succeeded") << lastStatus << "\n"
                                << readFile(installDir() + "/updates/" + id + "/installer.log")
                                << readFile(fake_ + "/calls");
  EXPECT_EQ(servedVersion(), next);
  EXPECT_TRUE(hasDomain("NET"));
  EXPECT_EQ(readFile(installDir() + "/updates/" + id + "/result"), "0\n");
  EXPECT_NE(readFile(installDir() + "/updates/" + id + "/installer.log")
                .find("installer: version " + next + " is running"),
            std::string::npos);
  EXPECT_NE(calls().find("systemd-run --user --collect --unit=kestrum-update-" + id),
            std::string::npos);
}

}  // namespace
