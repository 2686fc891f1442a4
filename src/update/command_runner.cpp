/*
 * Runs a child process to its end and turns a stop, a signal or a non-zero exit into one Error
 * that opens with the program's name.
 */
#include "update/command_runner.h"

#include <sys/wait.h>

#include <cstring>

#include "base/subprocess.h"
#include "base/text.h"

namespace vantrel::update {

namespace {

// Output that is only white space counts as none, so exit code 3 after a lone newline gives
// "systemctl: exit status 3".
Error commandFailure(const std::string& program, const std::string& output,
                     const std::string& own) {
  std::string_view trimmed = text::trimSpace(output);
  return Error::failure(program + ": " + (trimmed.empty() ? own : std::string(trimmed)));
}

std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace

Result<std::string> runCommand(const Stop& stop, const std::string& program,
                               const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  SubprocessOptions options;
  options.capture_stderr = true;
  options.close_other_descriptors = true;
  options.default_signals = true;
  TRY_ASSIGN(SubprocessEnd end, runSubprocess(stop, argv, options));
  // Tested before the exit status, so a stopped run fails even if the child managed to exit with
  // zero.
  if (end.stopped) return commandFailure(program, end.output, "signal: killed");
  if (!end.succeeded()) return commandFailure(program, end.output, exitText(end.wait_status));
  return std::move(end.output);
}

}  // namespace vantrel::update
