/*
 * Builds the manager, counts its background tasks, shuts it down and gives access to the status
 * view and the journal. The first New makes the built-in parts and passes them to the second,
 * which fills the fields before it prepares the updates directory and reconciles the journal. The
 * task count and `closed_` have their own mutex, apart from the one held for the view.
 */
#include "update/manager.h"

#include "http/server.h"

#include "update/install_dir.h"
#include "update/journal.h"
#include "update/paths.h"
#include "update/private_files.h"
#include "update/release_client.h"
#include "update/update_log.h"

namespace vantrel::update {

namespace {

// The platform this build upgrades: the names of its operating system and processor.
constexpr std::string_view kOsName = "linux";
constexpr std::string_view kArch = "amd64";

}  // namespace

Result<std::unique_ptr<Manager>> Manager::New(const std::string& dataDir, std::string version,
                                              std::string listen, Logger* logger) {
  // The second New works this out again; it is needed here because the platform service takes the
  // program's path before the manager exists.
  TRY_ASSIGN(std::string installDir, absolutePath(InstallDir(dataDir)));
  TRY_ASSIGN(std::string origin, releaseOrigin());
  Parts parts;
  parts.releases = std::make_unique<RepositoryClient>(origin, TlsTrust::fromEnvironment());
  parts.service = makePlatform(joinPath(installDir, kProgramName));
  return New(dataDir, std::move(version), std::move(listen), logger, std::move(parts));
}

Result<std::unique_ptr<Manager>> Manager::New(const std::string& dataDir, std::string version,
                                              std::string listen, Logger* logger, Parts parts) {
  std::unique_ptr<Manager> m(new Manager());
  if (!logger) {
    // `logger_` is a plain pointer, so the fallback logger is owned by the manager to live as long
    // as it does.
    m->ownLogger_ = std::make_unique<Logger>();
    logger = m->ownLogger_.get();
  }
  m->logger_ = logger;
  TRY_ASSIGN(m->installDir_, absolutePath(InstallDir(dataDir)));
  m->programPath_ = joinPath(m->installDir_, kProgramName);
  m->root_ = joinPath(m->installDir_, kUpdatesDirName);
  m->releases_ = std::move(parts.releases);
  m->service_ = std::move(parts.service);
  m->version_ = std::move(version);
  m->osName_ = std::string(kOsName);
  m->arch_ = std::string(kArch);
  m->fallbackListen_ = std::move(listen);
  m->view_.CurrentVersion = m->version_;
  m->view_.Platform = m->osName_ + "/" + m->arch_;
  // The directory has to exist before the journal in it is reconciled. If either step fails, `m`
  // is destroyed and Close runs on a manager that never served control.
  TRY(privateDir(m->root_));
  TRY(m->reconcile());
  return m;
}

Manager::~Manager() {
  Close();
}

void Manager::Close() {
  {
    std::lock_guard lock(tasksMu_);
    // Only the first call goes on. A later one, such as the destructor's after an explicit Close,
    // returns at once.
    if (closed_) return;
    closed_ = true;
  }
  stopControl();
  // Raised before the wait so that tasks watching the signal can end early; the wait itself has no
  // time limit.
  stop_.raise();
  {
    std::unique_lock lock(tasksMu_);
    tasksDone_.wait(lock, [&] { return tasks_ == 0; });
  }
  // Released last, so another process can take over control only after the tasks here have ended.
  controlLock_.reset();
}

// Needs exactly one matching endTask, or Close waits forever.
void Manager::beginTask() {
  std::lock_guard lock(tasksMu_);
  ++tasks_;
}

void Manager::endTask() {
  std::lock_guard lock(tasksMu_);
  // Notifying with the mutex held keeps Close from returning, and the condition variable from
  // being destroyed, before notify_all is done.
  if (--tasks_ == 0) tasksDone_.notify_all();
}

View Manager::Snapshot() {
  std::lock_guard lock(mu_);
  return snapshotLocked();
}

Result<std::optional<Operation>> Manager::read() const {
  return readJournal(root_);
}

Status Manager::write(Operation& op) const {
  return writeJournal(root_, op);
}

void Manager::logEvent(std::string_view message) {
  logUpdateEvent(*logger_, root_, message);
}

}  // namespace vantrel::update
