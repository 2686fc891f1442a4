// The start-up pass that gives every requirement a revision of its current version: written by
// an older program, or existing before revisions were kept.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/revision_store.h"

namespace vantrel::app {

namespace {

// Requirements per transaction, and the time one may take: a request waits that long at most.
constexpr int64_t kFirstKnownBatch = 100;
constexpr auto kBatchTime = std::chrono::milliseconds(10);
// How long the pass stands back while requests wait for the connection, which a mutex does not
// hand over by itself.
constexpr auto kStandBack = std::chrono::milliseconds(50);
constexpr int kPassNice = 10;

// Records one batch of requirements after `after` (by id); returns the last id looked at, or
// nothing when none are left.
Result<std::optional<int64_t>> recordBatch(RevisionCache& cache, db::Conn& conn, int64_t after,
                                           int64_t& recorded) {
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  std::vector<int64_t> ids;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT r.id FROM requirements r WHERE r.id>? AND NOT EXISTS("
                                     "SELECT 1 FROM requirement_revisions v WHERE "
                                     "v.requirement_id=r.id AND v.version=r.version) "
                                     "ORDER BY r.id LIMIT ?"));
    st.bindAll(after, kFirstKnownBatch);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ids.push_back(st.int64(0));
    }
  }
  if (ids.empty()) return std::optional<int64_t>();
  int64_t added = 0;
  int64_t last = after;
  const auto until = std::chrono::steady_clock::now() + kBatchTime;
  for (int64_t id : ids) {
    TRY_ASSIGN(bool done, recordFirstKnown(cache, conn, id));
    added += done;
    last = id;
    if (std::chrono::steady_clock::now() > until) break;
  }
  TRY(tx.commit());
  recorded += added;
  return std::optional(last);
}

}  // namespace

void App::RecordFirstRevisions(const Stop& stop) {
  // Requests come first: on Linux a thread's nice value is its own.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPassNice);
  int64_t recorded = 0;
  int64_t after = 0;
  Status outcome;
  while (!stop.stopped()) {
    Result<std::optional<int64_t>> next = [&] {
      auto conn = db_->acquire();
      return recordBatch(revisionCache_, *conn, after, recorded);
    }();
    if (!next) {
      outcome = std::move(next).error();
      break;
    }
    if (!*next) break;
    after = **next;
    for (auto waited = std::chrono::milliseconds(0); !db_->idle() && waited < kStandBack;
         waited += std::chrono::milliseconds(1)) {
      if (stop.waitFor(std::chrono::milliseconds(1))) break;
    }
  }
  // A start with nothing to record stays silent.
  if (recorded == 0 && outcome) return;
  std::string line = "revisions: recorded the first known revision of " + std::to_string(recorded) +
                     " requirements";
  if (!outcome) {
    line += "; stopped by: " + outcome.error().text();
  } else if (stop.stopped()) {
    line += "; stopped before the end";
  }
  logger_.print(line);
}

}  // namespace vantrel::app
