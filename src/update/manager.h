// The update manager: one per service process. It owns the updates directory beside the data
// directory, the journal of the current or last upgrade and its locks, and answers the status
// view. Thread-safe: `mu` serialises status, check and upgrade requests in the process, and
// "update.lock" serialises journal writers across processes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/log.h"
#include "base/result.h"
#include "base/stop.h"
#include "update/private_files.h"
#include "update/records.h"
#include "update/release_client.h"
#include "update/service.h"

namespace vantrel::http {
class Server;
}

namespace vantrel::update {

// Run by the control API once the reply accepting an upgrade has reached the client; until
// then nothing is downloaded. Running it again does nothing.
using Acknowledge = std::function<void()>;

class Manager {
 public:
  // The release source and the host service manager, when not the built-in ones.
  struct Parts {
    std::unique_ptr<Releases> releases;
    std::unique_ptr<Service> service;
  };

  // Builds the manager for the service with data directory `dataDir` (as given on the command
  // line), running `version` and listening on `listen`; logs to `logger` (standard error when
  // null, otherwise it must outlive the manager). Creates the updates directory and makes an
  // unfinished journal final. A failure means the service runs without updates.
  static Result<std::unique_ptr<Manager>> New(const std::string& dataDir, std::string version,
                                              std::string listen, Logger* logger);
  // The same with the given parts in place of the built-in ones.
  static Result<std::unique_ptr<Manager>> New(const std::string& dataDir, std::string version,
                                              std::string listen, Logger* logger, Parts parts);

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  // Closes the manager if that has not happened yet.
  ~Manager();

  // The status view; waits while a check or an upgrade request runs.
  View Snapshot();
  // Asks the release source for the newest release and gives the view; the check's failure is
  // also kept in the view. Fails with the conflict error while an upgrade is under way.
  struct CheckOutcome {
    View view;
    std::optional<Error> failure;
  };
  CheckOutcome Check(const Stop& stop);
  // Accepts an upgrade to `target`, which must be the release the last check offered, and
  // starts its preparation in the background once the acknowledgement runs.
  Result<std::pair<Acknowledge, Operation>> Start(const Stop& stop, const std::string& target);
  // Serves the control API on "control.sock" in the updates directory until Close. Fails with
  // the conflict error when another process serves it.
  Status ServeControl();
  // Shuts the control server down (5 s), raises the stop signal, waits for the background
  // tasks and releases the control lock.
  // Idempotent.
  void Close();

  const std::string& installDir() const { return installDir_; }
  const std::string& updatesDir() const { return root_; }

  // ---- for the upgrade flow and the control socket ----

  // The journal: nullopt when there is none.
  Result<std::optional<Operation>> read() const;
  // Stores `op` as the journal, with `UpdatedAt` set to now.
  Status write(Operation& op) const;
  // Writes an update event to the service logger and the update log.
  void logEvent(std::string_view message);
  // Makes an unfinished journal final when nobody holds "update.lock".
  Status reconcile();
  // REQUIRES: mu_ is held.
  View snapshotLocked();
  // Whether this process may upgrade itself: it must be the installed program, run by its unit.
  Status managed(const Stop& stop);

 private:
  struct Ack;
  Manager() = default;
  void beginTask();
  void endTask();
  // The release check proper (REQUIRES: mu_ is held).
  Status check(const Stop& stop);
  // The background preparation of an accepted operation; owns `lock`.
  void prepareTask(std::shared_ptr<Ack> ack, Operation op, FileLock lock);
  void prepare(Operation& op);
  Status prepareFiles(const Stop& stop, Operation& op);
  void stopControl();

  std::mutex mu_;
  std::mutex tasksMu_;
  std::condition_variable tasksDone_;
  int tasks_ = 0;  // running background tasks; Close waits for none

  std::string installDir_;
  std::string root_;  // the updates directory
  std::string programPath_;
  std::string version_;
  std::string osName_;
  std::string arch_;
  std::string fallbackListen_;
  std::unique_ptr<Releases> releases_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<Logger> ownLogger_;
  Logger* logger_ = nullptr;
  View view_;  // CurrentVersion, Platform and the outcome of the last check
  std::optional<FileLock> controlLock_;
  std::unique_ptr<http::Server> control_;
  std::thread controlThread_;
  Stop stop_;
  bool closed_ = false;
};

}  // namespace vantrel::update
