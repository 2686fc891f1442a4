// kestrumctl: the command-line client of the varnholt service.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/termination_signals.h"
#include "client/run.h"

int main(int argc, char** argv) {
  // A closed output pipe is reported as a failed write, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  vantrel::TerminationSignals signals;
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = vantrel::client::run(signals.stop(), args, 0, 1, 2);
  // Leaves the signals armed: a second SIGINT must not end the process before it exits
  // with the status of the reported failure.
  std::exit(code);
}
