// kestrumctl: the command-line client of the varnholt service.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/stop_signal.h"
#include "client/run.h"

int main(int argc, char** argv) {
  // A closed output pipe is reported as a failed write, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  vantrel::StopSignal stop;
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = vantrel::client::run(stop, args, 0, 1, 2);
  // Leaves the stop signal armed: a second SIGINT must not end the process before it exits
  // with the status of the reported failure.
  std::exit(code);
}
