// The start-up pass that gives every requirement a revision of its current version: written by
// an older program, or existing before revisions were kept.
#include <string>

#include "app/app.h"
#include "app/revision_store.h"

namespace vantrel::app {

namespace {

// Requirements per transaction: short enough that a request waits a few milliseconds at most.
constexpr int64_t kFirstKnownBatch = 100;

// Records one batch of requirements after `after` (by id); returns the last id looked at, or
// nothing when none are left.
Result<std::optional<int64_t>> recordBatch(db::Conn& conn, int64_t after, int64_t& recorded) {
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
  for (int64_t id : ids) {
    TRY_ASSIGN(bool done, recordFirstKnown(conn, id));
    added += done;
  }
  TRY(tx.commit());
  recorded += added;
  return std::optional(ids.back());
}

}  // namespace

void App::RecordFirstRevisions(const Stop& stop) {
  int64_t recorded = 0;
  int64_t after = 0;
  Status failed;
  while (!stop.stopped()) {
    Result<std::optional<int64_t>> next = [&] {
      auto conn = db_->acquire();
      return recordBatch(*conn, after, recorded);
    }();
    if (!next) {
      failed = std::move(next).error();
      break;
    }
    if (!*next) break;
    after = **next;
  }
  std::string line = "revisions: recorded the first known revision of " + std::to_string(recorded) +
                     " requirements";
  if (!failed) {
    line += "; stopped by: " + failed.error().text();
  } else if (stop.stopped()) {
    line += "; stopped before the end";
  }
  logger_.print(line);
}

}  // namespace vantrel::app
