// Discovery through a fake systemctl first on PATH and real processes for the /proc route.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/kestrumctl_run.h"

namespace testing_support {
namespace {

// A systemctl that prints the file named after the scope and unit it is asked about
// ("user-kestrum.service"), fails when there is none, and hangs when a ".hang" file exists.
class FakeSystemctl {
 public:
  // Each instance writes its own script into its own temporary directory, with that directory's
  // path built into the text. Two instances therefore share neither unit files nor call log.
  FakeSystemctl() {
    std::filesystem::create_directory(dir_.path() + "/bin");
    const std::string script = dir_.path() + "/bin/systemctl";
    // After "--user" is shifted away, $1 is the verb and $2 the unit in both scopes, so "--user
    // show kestrum.service" looks for "user-kestrum.service". The call is logged before the hang
    // and missing-file checks, so unanswered questions show up in calls() too. The stream is a
    // temporary that closes at the end of this statement, so the script is complete before it is
    // made executable and run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "scope=system\n"
                             "if [ \"$1\" = --user ]; then scope=user; shift; fi\n"
                             "echo \"$scope $*\" >> \"" +
                                 dir_.path() +
                                 "/calls\"\n"
                                 "f=\"" +
                                 dir_.path() +
                                 "/$scope-$2\"\n"
                                 "if [ -f \"$f.hang\" ]; then sleep 30; fi\n"
                                 "[ -f \"$f\" ] || exit 1\n"
                                 "cat \"$f\"\n";
    ::chmod(script.c_str(), 0755);
  }

  // The name has to be the scope, a hyphen and the unit, as the script builds it. A second call
  // with the same name replaces the text.
  void unit(const std::string& scopeAndUnit, const std::string& properties) {
    std::ofstream(dir_.path() + "/" + scopeAndUnit) << properties;
  }
  // The marker is an empty file next to the unit's own text, and the script looks at it first. A
  // unit can have both, and would then still print its text once the sleep is over.
  void hang(const std::string& scopeAndUnit) {
    std::ofstream(dir_.path() + "/" + scopeAndUnit + ".hang");
  }
  // One line per question, scope first, in the order asked. The log is only appended to, so it
  // covers the earlier run() calls of this instance as well.
  std::string calls() const { return readFile(dir_.path() + "/calls"); }

  // The fake's directory goes in front of the inherited PATH instead of replacing it, because the
  // script itself needs cat and sleep. PATH must be set in the test's own environment.
  RunResult run(std::vector<std::string> args) const {
    return kestrumctl(std::move(args), {"PATH=" + dir_.path() + "/bin:" + std::getenv("PATH")});
  }

 private:
  TempDir dir_;
};

// Builds the text of "systemctl show" for the four properties that discovery asks for, one
// Key=value per line. A pid of 0 is how systemd reports that there is no main process.
std::string props(const std::string& load, const std::string& active, int64_t pid,
                  const std::string& execStart) {
  return "LoadState=" + load + "\nActiveState=" + active + "\nMainPID=" + std::to_string(pid) +
         "\nExecStart=" + execStart + "\n";
}

// The path is argv up to its first space: "/x/varnholt -listen :1" gives path=/x/varnholt. Without
// a space, find returns npos and substr takes the whole text. The pid=0 in here is fixed; tests
// name a process through MainPID alone.
std::string execStart(const std::string& argv) {
  return "{ path=" + argv.substr(0, argv.find(' ')) + " ; argv[]=" + argv +
         " ; ignore_errors=no ; start_time=[n/a] ; stop_time=[n/a] ; pid=0 ; code=(null) ; "
         "status=0/0 }";
}

// With no unit file written the script exits 1 for each question, so the walk goes through its
// whole list and falls back to the default.
TEST(Discovery, WithoutAnyUnitTheDefaultAddressIsUsed) {
  FakeSystemctl systemctl;
  const RunResult r = systemctl.run({"server", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Port 8089 is the default when no service is found. It differs from 8080, which is used when a
  // unit is found but its program has no listen option.
  EXPECT_EQ(r.out, "{\"server\":\"http://127.0.0.1:8089\",\"source\":\"default\"}\n");
  // Every candidate was asked, in order, with the properties it needs.
  EXPECT_EQ(systemctl.calls(),
            "user show kestrum.service --property=LoadState --property=ActiveState "
            "--property=MainPID --property=ExecStart --no-pager\n"
            "user show varnholt.service --property=LoadState --property=ActiveState "
            "--property=MainPID --property=ExecStart --no-pager\n"
            "system show kestrum.service --property=LoadState --property=ActiveState "
            "--property=MainPID --property=ExecStart --no-pager\n"
            "system show varnholt.service --property=LoadState --property=ActiveState "
            "--property=MainPID --property=ExecStart --no-pager\n");
}

TEST(Discovery, UnitFilesGiveTheirListenAddress) {
  struct Case {
    std::string name;
    // Pairs of file name and text for FakeSystemctl::unit. A unit that is not listed makes the
    // script fail, and the walk goes on to the next candidate.
    std::vector<std::pair<std::string, std::string>> units;
    // The expected line without its newline. Fields that do not apply, such as "running" for a
    // stopped unit, are absent, not false.
    std::string out;
  } cases[] = {
      {"stopped unit",
       {{"user-kestrum.service",
         props("loaded", "inactive", 0, execStart("/opt/kestrum/varnholt -listen :8090"))}},
       R"({"server":"http://127.0.0.1:8090","source":"systemd-config","service":"kestrum.service","scope":"user"})"},
      {"last listen option wins",
       {{"user-kestrum.service",
         props(
             "loaded", "inactive", 0,
             execStart(
                 "/opt/kestrum/varnholt --listen=0.0.0.0:1 -data-dir /d -listen 10.0.0.2:8091"))}},
       R"({"server":"http://10.0.0.2:8091","source":"systemd-config","service":"kestrum.service","scope":"user"})"},
      {"IPv6 any",
       {{"system-varnholt.service",
         props("loaded", "active", 0, execStart("/opt/kestrum/varnholt --listen=[::]:9000"))}},
       R"({"server":"http://[::1]:9000","source":"systemd-config","service":"varnholt.service","scope":"system","running":true})"},
      {"the program without a listen option",
       {{"system-kestrum.service",
         props("loaded", "inactive", 0, execStart("/opt/kestrum/varnholt"))}},
       R"({"server":"http://127.0.0.1:8080","source":"systemd-config","service":"kestrum.service","scope":"system"})"},
      {"a unit naming neither is passed over",
       {{"user-kestrum.service", props("loaded", "active", 0, execStart("/usr/bin/other"))},
        {"user-varnholt.service",
         props("loaded", "inactive", 0, execStart("/x/varnholt -listen :7001"))}},
       R"({"server":"http://127.0.0.1:7001","source":"systemd-config","service":"varnholt.service","scope":"user"})"},
      {"a unit that is not loaded is passed over",
       {{"user-kestrum.service",
         props("not-found", "inactive", 0, execStart("/x/varnholt -listen :1"))},
        {"system-kestrum.service",
         props("loaded", "failed", 0, execStart("/x/varnholt -listen :7002"))}},
       R"({"server":"http://127.0.0.1:7002","source":"systemd-config","service":"kestrum.service","scope":"system"})"},
  };
  // A new fake for each row keeps the units of an earlier row from answering a later one.
  for (const auto& c : cases) {
    FakeSystemctl systemctl;
    for (const auto& [name, text] : c.units) systemctl.unit(name, text);
    const RunResult r = systemctl.run({"server", "--json"});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.name;
  }
}

// A unit that does name the program but has an unusable address is an error, unlike a unit that is
// passed over. The user has to hear about it, and must not be connected to some other service
// further down the list.
TEST(Discovery, AListenAddressThatCannotBeReadStopsTheWalk) {
  struct Case {
    // "localhost" has no port part, so the address as a whole is refused. ":http" and ":0" do
    // split, and the message then quotes only the port, without its colon.
    std::string listen;
    std::string message;
  } cases[] = {
      {"localhost", "无法解析服务监听地址：localhost"},
      {":http", "服务监听端口不正确：http"},
      {":0", "服务监听端口不正确：0"},
  };
  for (const auto& c : cases) {
    FakeSystemctl systemctl;
    systemctl.unit("user-kestrum.service",
                   props("loaded", "inactive", 0, execStart("/x/varnholt -listen " + c.listen)));
    // A valid second candidate: if the walk went on, the command would try port 7000 and the exit
    // code would not be 2.
    systemctl.unit("user-varnholt.service",
                   props("loaded", "inactive", 0, execStart("/x/varnholt -listen :7000")));
    const RunResult r = systemctl.run({"health"});
    EXPECT_EQ(r.exitCode, 2) << c.listen;
    EXPECT_EQ(r.err, "错误：" + c.message + "\n");
  }
}

TEST(Discovery, ARunningServiceIsFoundThroughItsProcess) {
  // A real service on a port of its own, so that the lookup has a live process to inspect.
  auto service = Service::start();
  ASSERT_TRUE(service);
  FakeSystemctl systemctl;
  // The unit file says something else: the running process wins.
  systemctl.unit("user-kestrum.service",
                 props("loaded", "active", service->pid(), execStart("/x/varnholt -listen :1")));
  const RunResult info = systemctl.run({"server", "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // The port is the process's own and not the unit's :1, and the source changes to
  // "systemd-process". The pid is reported only on this route.
  EXPECT_EQ(info.out, "{\"server\":\"http://127.0.0.1:" + std::to_string(service->port()) +
                          "\",\"source\":\"systemd-process\",\"service\":\"kestrum.service\","
                          "\"scope\":\"user\",\"running\":true,\"pid\":" +
                          std::to_string(service->pid()) + "}\n");
  // And the found address is the one the command talks to.
  const RunResult health = systemctl.run({"health", "--json"});
  // Port 1 from the unit file would make this request fail, so success shows that commands and
  // "server" share one lookup.
  EXPECT_EQ(health.exitCode, 0) << health.err;
  EXPECT_EQ(health.out, "{\"status\":\"ok\"}\n");
  // Explicit settings never ask systemd.
  const std::string before = systemctl.calls();
  // Either option alone is enough to skip the lookup. The "server" command only reports the
  // address, so it succeeds although nothing has to answer at h:1.
  EXPECT_EQ(systemctl.run({"server", "--server", "http://h:1"}).exitCode, 0);
  EXPECT_EQ(systemctl.run({"server", "--port", "9"}).exitCode, 0);
  EXPECT_EQ(systemctl.calls(), before);
}

// The process is recognised by the name of its executable, so a copy of sleep called varnholt is
// enough. The lookup has to accept the name although the file behind it is gone.
TEST(Discovery, AReplacedExecutableStillCountsAsTheService) {
  TempDir dir;
  const std::string program = dir.path() + "/varnholt";
  std::filesystem::copy_file("/bin/sleep", program);
  pid_t pid = -1;
  std::vector<std::string> argv = {program, "60"};
  // posix_spawn takes a null-terminated array of char pointers. These point into the strings of
  // argv, which must stay unchanged until the call is done.
  char* args[] = {argv[0].data(), argv[1].data(), nullptr};
  // This has to be a fatal check: pid would still be -1 after a failed spawn, and kill(-1,
  // SIGKILL) below would hit every process the user may signal.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
  std::filesystem::remove(program);  // as an upgrade replaces it: the link reads " (deleted)"
  FakeSystemctl systemctl;
  systemctl.unit("user-kestrum.service", props("loaded", "active", pid, execStart(program)));
  // The result is only stored here. The child is killed and reaped before the first assertion,
  // since a failing ASSERT returns at once and would leave it running.
  const RunResult r = systemctl.run({"server", "--json"});
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Neither the process's arguments nor the unit has a listen option, so the port is the program's
  // own 8080. The source and pid show that the process itself was accepted.
  EXPECT_EQ(r.out,
            "{\"server\":\"http://127.0.0.1:8080\",\"source\":\"systemd-process\","
            "\"service\":\"kestrum.service\",\"scope\":\"user\",\"running\":true,\"pid\":" +
                std::to_string(pid) + "}\n");
}

// The limit has to be shorter than the script's 30 second sleep. A question that runs into it
// counts as unanswered, and the walk continues.
TEST(Discovery, AHangingServiceManagerIsLeftAfterItsLimit) {
  FakeSystemctl systemctl;
  systemctl.hang("user-kestrum.service");
  // This unit has a valid address as well, so waiting out the sleep would give port 1. Port 7003
  // in the result proves that the question was given up.
  systemctl.unit("user-kestrum.service",
                 props("loaded", "inactive", 0, execStart("/x/varnholt -listen :1")));
  systemctl.unit("user-varnholt.service",
                 props("loaded", "inactive", 0, execStart("/x/varnholt -listen :7003")));
  const RunResult r = systemctl.run({"server", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"server\":\"http://127.0.0.1:7003\",\"source\":\"systemd-config\",\"service\":"
            "\"varnholt.service\",\"scope\":\"user\"}\n");
}

TEST(Discovery, ExplicitSettingsAndTheirPortRewrite) {
  struct Case {
    std::vector<std::string> args;
    // Entries of the form NAME=value for the client's environment.
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {{"--port", "9000"}, {}, R"({"server":"http://127.0.0.1:9000","source":"flag-port"})"},
      {{"--server", "https://example.com:8443/base", "--port", "9000"},
       {},
       R"({"server":"https://example.com:9000/base","source":"flag-port"})"},
      {{"--server", "http://[::1]", "--port", "9000"},
       {},
       R"({"server":"http://[::1]:9000","source":"flag-port"})"},
      {{"--port", "9001"},
       {"KESTRUM_SERVER=http://10.1.1.1:80/x"},
       R"({"server":"http://10.1.1.1:9001/x","source":"flag-port"})"},
      {{},
       {"KESTRUM_SERVER=http://10.1.1.1:80/x"},
       R"({"server":"http://10.1.1.1:80/x","source":"environment"})"},
      {{"--server", "http://a.example/a&b"},
       {"KESTRUM_SERVER=http://ignored"},
       R"({"server":"http://a.example/a&b","source":"flag"})"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // The command goes in front of the row's options. No row needs the fake systemctl, because
    // each one sets a server or a port and so skips the lookup.
    args.insert(args.begin(), {"server", "--json"});
    const RunResult r = kestrumctl(args, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.out << r.err;
    EXPECT_EQ(r.out, c.out + "\n");
  }
  // An empty KESTRUM_SERVER counts as unset; blanks are used and then refused.
  FakeSystemctl systemctl;
  // PATH leads nowhere, so no systemctl is found and a service on the test machine cannot
  // influence the result.
  const RunResult empty =
      kestrumctl({"server", "--json"}, {"KESTRUM_SERVER=", "PATH=/nonexistent"});
  EXPECT_EQ(empty.out, "{\"server\":\"http://127.0.0.1:8089\",\"source\":\"default\"}\n");
  // Only the empty value means unset. Two blanks are taken as an address and fail the URL check
  // with exit 2, before any lookup.
  const RunResult blanks = kestrumctl({"server"}, {"KESTRUM_SERVER=  "});
  EXPECT_EQ(blanks.exitCode, 2);
  EXPECT_EQ(blanks.err, "错误：服务地址必须是 http/https URL，不包含凭据、查询参数或片段\n");
  const RunResult badBase =
      kestrumctl({"server", "--port", "80"}, {"KESTRUM_SERVER=localhost:8080"});
  EXPECT_EQ(badBase.exitCode, 2);
  EXPECT_EQ(badBase.err, "错误：服务地址不正确\n");
}

}  // namespace
}  // namespace testing_support
