// A second process for the tests of the update journal and its locks.
//   update_journal_helper hold <lock path>    takes the lock, prints "held", keeps it until
//                                             standard input ends
//   update_journal_helper try <lock path>     takes the lock once; prints "acquired" (exit 0)
//                                             or the failure (exit 1)
//   update_journal_helper churn <updates dir> writes two different journals in turn until
//                                             killed; prints "writing" after the first
#include <unistd.h>

#include <cstdio>
#include <string>

#include "update/file_lock.h"
#include "update/journal_write.h"

using namespace vantrel::update;

namespace {

int hold(const std::string& path) {
  auto lock = acquire(path);
  if (!lock) {
    std::printf("%s\n", lock.error().text().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

int tryOnce(const std::string& path) {
  auto lock = acquire(path);
  std::printf("%s\n", lock ? "acquired" : lock.error().text().c_str());
  return lock ? 0 : 1;
}

// The two journals differ in every byte position that matters and in length, so a torn file
// could never decode as either.
Operation journal(bool first) {
  Operation op;
  op.ID = first ? std::string(32, 'a') : std::string(32, 'b');
  op.TargetVersion = first ? "1.0.0" : "2.0.0";
  op.PreviousVersion = "0.7.3";
  op.Phase = first ? "downloading" : "failed";
  op.Error = first ? std::string() : std::string(30000, 'x');
  op.Release.Version = op.TargetVersion;
  return op;
}

int churn(const std::string& dir) {
  bool announced = false;
  for (bool first = true;; first = !first) {
    Operation op = journal(first);
    if (auto st = writeJournal(dir, op); !st) {
      std::printf("%s\n", st.error().text().c_str());
      return 1;
    }
    if (!announced) {
      std::printf("writing\n");
      std::fflush(stdout);
      announced = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string command = argv[1];
  if (command == "hold") return hold(argv[2]);
  if (command == "try") return tryOnce(argv[2]);
  if (command == "churn") return churn(argv[2]);
  return 2;
}
