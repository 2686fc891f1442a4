// update check|status|upgrade: the service's local control socket only, never its network
// listener, so only the account that owns the private updates directory can drive an upgrade.
// When the service does not answer, "status" reads the update journal directly (read-only).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <boost/json/parse.hpp>

#include "base/fs.h"
#include "client/api_call.h"
#include "client/commands.h"
#include "client/error.h"
#include "update/local_operation.h"
#include "update/paths.h"
#include "update/records.h"
#include "update/stable_version.h"

namespace vantrel::client {

namespace {

constexpr std::string_view kUsage =
    "用法：kestrumctl update check|status，或 kestrumctl update upgrade --confirm VERSION；可加 "
    "--socket PATH";
constexpr std::string_view kNoServer =
    "升级命令仅支持本机 Unix socket，请使用 --socket PATH，不支持 --server/--port";
constexpr std::string_view kEmptySocket = "--socket 不能为空";
constexpr std::string_view kConfirm =
    "请先运行 kestrumctl update check，再用 --confirm VERSION 明确确认稳定版号";
constexpr std::string_view kAccepted =
    "升级已提交，客户端现在退出；独立 systemd 用户单元继续安装。稍后运行 kestrumctl update status "
    "查看结果。";

// Printed once the service has answered an upgrade request. It carries the operation from that
// answer, so it reports that the work was submitted, not that it has finished.
struct Accepted {
  bool accepted = true;
  std::string message;
  update::Operation operation;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("accepted", &Accepted::accepted),
                      json::field("message", &Accepted::message),
                      json::field("operation", &Accepted::operation)};
  }
};

// What "status" prints from the journal while the service is down.
struct LocalStatus {
  update::Operation operation;
  // Stays false, because printStatus builds this record only after the call to the service failed
  // with the network code.
  bool service_available = false;
  std::string socket;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("operation", &LocalStatus::operation),
                      json::field("service_available", &LocalStatus::service_available),
                      json::field("socket", &LocalStatus::socket)};
  }
};

// The body of the upgrade request: with --confirm 1.4.0 its one field carries 1.4.0, so the
// request names the exact version the user agreed to.
struct UpgradeBody {
  std::string target_version;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("target_version", &UpgradeBody::target_version)};
  }
};

// stat follows symbolic links, so a link to a directory counts as one. A missing path or a failed
// stat gives false.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The client's own program file with every symbolic link resolved.
std::optional<std::string> ownExecutable() {
  // With a null buffer realpath allocates the result itself, so it is copied into a string and
  // then released with free. On failure the nullopt makes updateSocket go on to the home
  // directory.
  char* resolved = ::realpath("/proc/self/exe", nullptr);
  if (!resolved) return std::nullopt;
  std::string path(resolved);
  std::free(resolved);
  return path;
}

// An answer decoded as `T` (members it does not know are skipped) and written again.
template <class T>
Result<T> decodeAnswer(const std::string& answer) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(answer, ec);
  T record;
  json::ReadFault fault;
  // A parse error stops the condition before the reader runs. Both kinds of bad answer end in the
  // same response error, so a partly filled record is not returned.
  if (ec || !json::readIgnoringUnknown(v, record, &fault)) {
    return responseError("服务返回无法识别的升级数据：" + fault.text());
  }
  return record;
}

// Asks the service first and prints its view. Only the network error code leads on to the journal;
// an error with another code is returned unchanged and the journal is not read.
Status printStatus(Client& c, const std::string& socket) {
  auto answer = call(c, "GET", "/update");
  if (answer) {
    TRY_ASSIGN(update::View view, decodeAnswer<update::View>(*answer));
    return printRecord(c, view);
  }
  if (!hasCode(answer.error(), kCodeNetwork)) return std::move(answer).error();
  // The service is stopped or being replaced by the installer: the journal tells how far it got.
  TRY_ASSIGN(std::optional<update::Operation> op, update::LocalOperation(update::dirName(socket)));
  // With no operation recorded, the original network error is the useful answer. A failure to read
  // the journal has already returned its own error.
  if (!op) return std::move(answer).error();
  return printRecord(c, LocalStatus{std::move(*op), false, socket});
}

}  // namespace

// Picks the socket path by falling through three candidates: the given path, the updates directory
// beside the client's own program, and the one under the home directory. It does not test whether
// a socket exists there.
Result<std::string> updateSocket(std::string_view given) {
  if (!given.empty()) {
    std::string path(given);
    // A relative path is taken from the current directory: run/u.sock in /home/a becomes
    // /home/a/run/u.sock before cleaning. printStatus later derives the journal's directory from
    // the result.
    if (path.front() != '/') {
      TRY_ASSIGN(std::string cwd, fs::currentDirectory());
      path = cwd + "/" + path;
    }
    return update::cleanPath(path);
  }
  if (auto exe = ownExecutable()) {
    const std::string dir = update::dirName(*exe);
    // Both marks must be present. A client in /opt/k uses the updates directory there only if
    // /opt/k/data is a directory and the file named by update::kProgramName lies beside it;
    // otherwise the home directory is tried.
    if (isDirectory(update::joinPath(dir, "data")) &&
        isRegularFile(update::joinPath(dir, update::kProgramName))) {
      return update::joinPath(update::joinPath(dir, update::kUpdatesDirName),
                              update::kControlSocketName);
    }
  }
  const char* home = std::getenv("HOME");
  // An empty HOME counts as undefined, since joining onto it would not lead to a home directory.
  if (!home || !*home) return Error::failure("$HOME is not defined");
  return update::joinPath(
      update::joinPath(update::joinPath(home, ".kestrum"), update::kUpdatesDirName),
      update::kControlSocketName);
}

// Settles the argument errors before a socket path is chosen or a request is sent, then runs the
// one command named.
Status update(Client& c, const Args& args) {
  if (args.size() != 1 || (args[0] != "check" && args[0] != "upgrade" && args[0] != "status")) {
    return usageError(std::string(kUsage));
  }
  const std::string& command = args[0];
  TRY(c.options.check(command == "upgrade" ? "socket confirm" : "socket"));
  if (c.options.has("server") || c.options.has("port")) return usageError(std::string(kNoServer));
  // updateSocket reads an empty string as "not given", so without this test an explicit empty
  // --socket would quietly select a default path.
  if (c.options.has("socket") && c.options.one("socket").empty()) {
    return usageError(std::string(kEmptySocket));
  }
  // The confirmed version is tested before anything is sent. The comparison serves as a validity
  // test here; its result is not kept.
  if (command == "upgrade" && !update::CompareStable(c.options.one("confirm"), "0.0.0")) {
    return usageError(std::string(kConfirm));
  }
  TRY_ASSIGN(std::string socket, updateSocket(c.options.one("socket")));
  // Must come before the calls below, including the one inside printStatus, so that they go to the
  // chosen socket.
  c.http.useUnixSocket(socket);

  if (command == "status") return printStatus(c, socket);
  if (command == "check") {
    const std::string body = "{}";
    TRY_ASSIGN(std::string answer, call(c, "POST", "/update/check", &body));
    TRY_ASSIGN(update::View view, decodeAnswer<update::View>(answer));
    return printRecord(c, view);
  }
  const std::string body = json::toJson(UpgradeBody{c.options.one("confirm")});
  TRY_ASSIGN(std::string answer, call(c, "POST", "/update/upgrade", &body));
  TRY_ASSIGN(update::Operation op, decodeAnswer<update::Operation>(answer));
  return printRecord(c, Accepted{true, std::string(kAccepted), std::move(op)});
}

}  // namespace vantrel::client
