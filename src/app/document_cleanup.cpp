// The document clean-up task: expires unlinked temporary and pending files, finishes
// deletions, and sweeps tmp/ and uploads/ for stray files older than a day. One pass at start,
// then hourly, each under fileMu.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/document_cleanup.h"

#include "app/app.h"
#include "app/document_storage.h"
#include "base/fs.h"
#include "base/stop.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

constexpr std::chrono::seconds kCleanupInterval{3600};
// Stray files younger than this are left alone: an upload may still be writing one.
constexpr std::chrono::seconds kStrayAge{86400};
constexpr std::string_view kCleanupLogPrefix = "document cleanup: ";
constexpr std::string_view kOrphanPrefix = "cleanup orphan";
// SQLite virtual-machine steps between checks of the stop signal.
constexpr int kStopCheckSteps = 1000;

constexpr std::string_view kMarkExpired =
    "UPDATE documents SET state='deleting' WHERE retained=0 AND state IN('temporary','pending') "
    "AND expires_at<? AND NOT EXISTS(SELECT 1 FROM requirement_documents rd WHERE "
    "rd.document_id=documents.id)";
constexpr std::string_view kReadDeleting =
    "SELECT id,storage_key FROM documents WHERE state='deleting' ORDER BY id";
constexpr std::string_view kDeleteRow = "DELETE FROM documents WHERE id=? AND state='deleting'";
constexpr std::string_view kKeyInUse = "SELECT COUNT(*) FROM documents WHERE storage_key=?";

// Binds every statement run on `conn` while it lives to the stop signal: once the signal
// fires, the running statement ends with SQLITE_INTERRUPT.
class InterruptOnStop {
 public:
  InterruptOnStop(db::Conn& conn, const Stop& stop) : conn_(conn) {
    sqlite3_progress_handler(conn_.raw(), kStopCheckSteps, &InterruptOnStop::check,
                             const_cast<Stop*>(&stop));
  }
  ~InterruptOnStop() { sqlite3_progress_handler(conn_.raw(), 0, nullptr, nullptr); }
  InterruptOnStop(const InterruptOnStop&) = delete;
  InterruptOnStop& operator=(const InterruptOnStop&) = delete;

 private:
  static int check(void* stop) { return static_cast<Stop*>(stop)->stopped() ? 1 : 0; }
  db::Conn& conn_;
};

Status stopped(const Stop& stop) {
  if (stop.stopped()) return Error::failure("interrupted by the stop signal");
  return {};
}

// Entry names of `dir` in name order.
Result<std::vector<std::string>> listNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return fs::errnoError("open directory", dir);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) {
    errno = err;
    return fs::errnoError("read directory", dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One clean-up pass under fileMu, logged when it fails.
void cleanup(App& app, const Stop& stop) {
  std::lock_guard lock(app.fileMu());
  if (auto st = cleanupFiles(app, stop); !st) {
    app.logger().print(std::string(kCleanupLogPrefix) + st.error().text());
  }
}

}  // namespace

void App::RunCleanup(const Stop& stop) {
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    cleanup(*this, stop);
    // A ticker: the next pass is due on the hourly grid; passes that overran it are not
    // made up beyond one.
    next += kCleanupInterval;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    if (stop.waitFor(wait)) return;
  }
}

Status cleanupFiles(App& app, const Stop& stop) {
  // The connection is leased per step, not for the whole pass, so requests are not held up
  // while files are removed; fileMu keeps every document change out meanwhile.
  struct Doomed {
    int64_t id;
    std::string key;
  };
  std::vector<Doomed> doomed;
  {
    // Expire, and collect every row whose file is to go, in one transaction.
    auto conn = app.db().acquire();
    InterruptOnStop interrupt(*conn, stop);
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn, true));
    TRY(conn->exec(kMarkExpired, timeutil::timestamp()));
    TRY_ASSIGN(auto st, conn->prepare(kReadDeleting));
    for (;;) {
      TRY_ASSIGN(const bool row, st.step());
      if (!row) break;
      doomed.push_back({st.int64(0), st.text(1)});
    }
    TRY(tx.commit());
  }

  // The file first, then the row: a row without its file is finished by a later pass, a file
  // without its row would be found only by the sweep a day later.
  for (const auto& d : doomed) {
    TRY(stopped(stop));
    const std::string path = storedFilePath(app.config().DataDir, d.key);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fs::errnoError("remove", path);
    auto conn = app.db().acquire();
    InterruptOnStop interrupt(*conn, stop);
    TRY(conn->exec(kDeleteRow, d.id));
  }

  for (const std::string_view sub : {kReceivingDir, kUploadsDir}) {
    const std::string dir = app.config().DataDir + "/" + std::string(sub);
    const bool uploads = sub == kUploadsDir;
    TRY_ASSIGN(const auto names, listNames(dir));
    for (const auto& name : names) {
      TRY(stopped(stop));
      const std::string path = dir + "/" + name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) return fs::errnoError("stat", path);
      if (S_ISDIR(info.st_mode)) continue;
      const auto modified = timeutil::Clock::from_time_t(info.st_mtim.tv_sec) +
                            std::chrono::duration_cast<timeutil::Clock::duration>(
                                std::chrono::nanoseconds(info.st_mtim.tv_nsec));
      const auto now = timeutil::Clock::now();
      if (modified > now || now - modified < kStrayAge) continue;
      if (uploads) {
        auto conn = app.db().acquire();
        InterruptOnStop interrupt(*conn, stop);
        TRY_ASSIGN(const int64_t rows, conn->queryInt64(kKeyInUse, name));
        if (rows > 0) continue;
      }
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fs::errnoError("remove", path).wrap(kOrphanPrefix);
      }
    }
  }
  return {};
}

}  // namespace vantrel::app
