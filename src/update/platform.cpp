/*
 * Drives systemd through an injected command runner: it checks that the service runs as its user
 * unit, starts the installer and asks whether that is still at work. Property queries go through
 * show; execStart and mainPID narrow it, and Managed and Listen judge the text. Launch and
 * Installing meet only in the unit name made of prefix and operation ID, so both must build it
 * alike.
 */
#include "update/platform.h"

#include <charconv>

#include "base/text.h"
#include "update/errors.h"
#include "update/paths.h"

namespace vantrel::update {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of blanks give no empty fields. Quotes are not interpreted and stay in the fields.
std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (i > start) fields.emplace_back(s.substr(start, i - start));
  }
  return fields;
}

// Strips every leading and trailing quote of either kind, whether or not they pair up.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::unique_ptr<Service> makePlatform(const std::string& programPath) {
  return std::make_unique<Platform>(programPath, runCommand);
}

Platform::Platform(std::string target, CommandRunner run)
    : target(std::move(target)), run(std::move(run)) {}

Result<std::string> Platform::show(const Stop& stop, std::string_view property) {
  TRY_ASSIGN(std::string out, run(stop, "systemctl",
                                  {"--user", "show", std::string(kServiceUnit),
                                   "--property=" + std::string(property), "--value"}));
  return std::string(text::trimSpace(out));
}

Result<std::string> Platform::execStart(const Stop& stop) {
  return show(stop, "ExecStart");
}

Result<int64_t> Platform::mainPID(const Stop& stop) {
  TRY_ASSIGN(std::string text, show(stop, "MainPID"));
  int64_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be a number, so "12x" is refused although from_chars reads 12 from it.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return Error::failure("invalid main process id \"" + text + "\"");
  }
  return pid;
}

Status Platform::Managed(const Stop& stop, pid_t pid, const std::string& programPath) {
  const std::string program = programPath.empty() ? target : programPath;
  TRY_ASSIGN(std::string exec, execStart(stop));
  if (exec.find(program) == std::string::npos) {
    return Error::failure("systemd unit does not manage the installed binary");
  }
  TRY_ASSIGN(int64_t main, mainPID(stop));
  // 0 means that no main process runs, so it is refused even if pid is 0 too.
  if (main == 0 || main != pid) {
    return Error::failure("daemon is not managed by its systemd user service");
  }
  return {};
}

Result<std::string> Platform::Listen(const Stop& stop) {
  TRY_ASSIGN(std::string exec, execStart(stop));
  std::vector<std::string> fields = splitFields(exec);
  // The bound keeps i + 1 valid, so a final "--listen" without a value is ignored. An empty value
  // does not end the search either.
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i] != "--listen") continue;
    std::string_view address = trimQuotes(fields[i + 1]);
    if (!address.empty()) return std::string(address);
  }
  return Error::failure("listen address missing from kestrum.service");
}

Status Platform::Launch(const Stop& stop, const std::string& packagePath, const std::string& id,
                        const std::string& listen) {
  TRY_ASSIGN(std::string unitFile, show(stop, "FragmentPath"));
  // The emptiness test must come first, since front() on an empty string is undefined.
  if (unitFile.empty() || unitFile.front() != '/' || baseName(unitFile) != kServiceUnit) {
    return Error::failure("cannot determine kestrum.service installation directory");
  }
  const std::string resultDir = dirName(packagePath);
  const std::string wrapper = joinPath(resultDir, kWrapperName);
  // A unit of its own keeps the installer out of the service's control group, so stopping the
  // service does not take it down. Type=exec makes systemd-run wait until bash has been executed,
  // not until the installer is done; --collect unloads the unit even after a failure.
  TRY(run(stop, "systemd-run",
          {"--user", "--collect", "--unit=" + std::string(kInstallerUnitPrefix) + id,
           "--property=Type=exec", "--property=UMask=0077", "--property=RuntimeMaxSec=15min",
           "bash", wrapper, resultDir, packagePath, "--listen", listen, "--install-dir",
           dirName(target), "--unit-dir", dirName(unitFile)}));
  return {};
}

Result<bool> Platform::Installing(const Stop& stop, const std::string& id) {
  TRY_ASSIGN(std::string out, run(stop, "systemctl",
                                  {"--user", "list-units", "--all", "--no-legend", "--plain",
                                   "--full", "--no-pager", "--state=active,activating,deactivating",
                                   std::string(kInstallerUnitPrefix) + id + ".service"}));
  // Without a legend the output holds nothing but matching units, so blank output means that none
  // is starting, running or stopping.
  return !text::trimSpace(out).empty();
}

}  // namespace vantrel::update
