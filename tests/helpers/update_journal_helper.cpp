// A second process for the tests of the update journal and its locks.
//   update_journal_helper hold <lock path>    takes the lock, prints "held", keeps it until
//                                             standard input ends
//   update_journal_helper try <lock path>     takes the lock once; prints "acquired" (exit 0)
//                                             or the failure (exit 1)
//   update_journal_helper churn <updates dir> writes two different journals in turn until
//                                             killed; prints "writing" after the first
//   update_journal_helper snapshot <data dir> [<file> <content>]
//                                             builds an update manager (running version 0.7.4,
//                                             its unit managing whichever process asks), then
//                                             writes <content> to <file> when given, and prints
//                                             the status view, or the failure (exit 1)
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "update/manager.h"
#include "update/private_files.h"

using namespace vantrel::update;
using vantrel::Stop;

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

// A service manager that runs this very process and has no installer at work.
class ManagingService : public Service {
 public:
  vantrel::Result<bool> Installing(const Stop&, const std::string&) override { return false; }
  vantrel::Status Launch(const Stop&, const std::string&, const std::string&,
                         const std::string&) override {
    return vantrel::Error::failure("not here");
  }
  vantrel::Result<std::string> Listen(const Stop&) override { return std::string(":8080"); }
  vantrel::Status Managed(const Stop&, pid_t, const std::string&) override { return {}; }
};

class NoReleases : public Releases {
 public:
  vantrel::Result<Release> Latest(const Stop&, std::string_view, std::string_view) override {
    return vantrel::Error::failure("not here");
  }
  vantrel::Status Download(const Stop&, const Release&, ByteSink&) override {
    return vantrel::Error::failure("not here");
  }
};

int snapshot(const std::string& dataDir, const char* file, const char* content) {
  Manager::Parts parts{std::make_unique<NoReleases>(), std::make_unique<ManagingService>()};
  auto m = Manager::New(dataDir, "0.7.4", ":8080", nullptr, std::move(parts));
  if (!m) {
    std::printf("%s\n", m.error().text().c_str());
    return 1;
  }
  if (file) std::ofstream(file, std::ios::binary) << content;
  std::printf("%s\n", vantrel::json::toJson((*m)->Snapshot()).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  if (command == "snapshot" && argc == 5) return snapshot(argv[2], argv[3], argv[4]);
  if (command == "hold") return hold(argv[2]);
  if (command == "try") return tryOnce(argv[2]);
  if (command == "churn") return churn(argv[2]);
  if (argc != 3) return 2;
  if (command == "snapshot") return snapshot(argv[2], nullptr, nullptr);
  return 2;
}
