// Running a helper program (systemctl, systemd-run) to its end and collecting what it prints,
// bound to a Stop. The one place that spawns a process; callers choose what differs by options
// and phrase the outcome in their own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/stop.h"

namespace vantrel {

struct SubprocessOptions {
  // Standard error joins the captured output; otherwise it goes to /dev/null.
  bool capture_stderr = false;
  // The program leads a process group of its own, and a stop kills the whole group, so that
  // whatever it started ends with it.
  bool own_process_group = false;
  // Only the standard streams reach the program, even descriptors opened without close-on-exec
  // (a listening socket held by an installer would keep the next version off the port).
  bool close_other_descriptors = false;
  // SIGINT, SIGTERM and SIGPIPE start with their default action whatever the caller ignores.
  bool default_signals = false;
  // At most this much output is kept; the rest is read and dropped.
  size_t max_output = SIZE_MAX;
};

// How a program that was started came to its end.
struct SubprocessEnd {
  std::string output;
  int wait_status = 0;   // as waitpid gives it
  bool stopped = false;  // killed because the Stop ended

  // The exit code of a program that exited by itself; nullopt when a signal ended it.
  std::optional<int> exitCode() const;
  bool succeeded() const { return !stopped && exitCode() == 0; }
};

// Runs argv[0], looked up on PATH, with the arguments argv, standard input /dev/null and the
// caller's environment and an empty signal mask, and reads its output until it ends. When
// `stop` ends first (raised or past its deadline), the program is killed with SIGKILL, what it
// had already written is kept, and it is reaped. Fails only when the program cannot be started
// ("<argv[0]>: <reason>") or waited for. REQUIRES: argv is not empty.
Result<SubprocessEnd> runSubprocess(const Stop& stop, const std::vector<std::string>& argv,
                                    const SubprocessOptions& options);

}  // namespace vantrel
