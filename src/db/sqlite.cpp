/*
 * Runs SQL over a single SQLite connection that callers take in turn. A caller gets a Lease from
 * acquire(), prepares a statement through it, binds values, steps through the rows and reads
 * columns; destroying the Stmt gives a cached handle back for reuse. The cache and the connection
 * have no lock of their own, so statements and transactions must end before the lease that guards
 * them. Errors travel as return values, and a failed bind is held back until the statement is
 * stepped.
 */
#include "db/sqlite.h"

namespace vantrel::db {

// Prepared statements kept for reuse; the service's fixed statements number far fewer.
constexpr size_t kMaxCachedStatements = 512;

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : conn_(other.conn_),
      s_(other.s_),
      cached_(other.cached_),
      bindError_(std::move(other.bindError_)) {
  // The moved-from object must lose its handle, or both destructors would release or finalize the
  // same statement.
  other.s_ = nullptr;
}

Stmt::~Stmt() {
  if (!s_) return;
  if (cached_) {
    // Resetting ends the execution but keeps the bound values, so they are cleared separately;
    // otherwise a later user who binds fewer values would run with old ones. Both happen before
    // the handle is marked free.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    conn_->release(s_);
  } else {
    sqlite3_finalize(s_);
  }
}

// Keeps only the first bind failure. The message is fetched at once because the next SQLite call
// on the connection may replace it.
static void noteBind(Status& status, Conn* conn, int rc) {
  if (rc != SQLITE_OK && status.ok()) status = conn->lastError("bind");
}

Stmt& Stmt::bind(int index, int64_t value) {
  noteBind(bindError_, conn_, sqlite3_bind_int64(s_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  noteBind(bindError_, conn_, sqlite3_bind_double(s_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT: the text is copied, so temporaries may be bound.
  noteBind(
      bindError_, conn_,
      sqlite3_bind_text64(s_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, std::nullopt_t) {
  noteBind(bindError_, conn_, sqlite3_bind_null(s_, index));
  return *this;
}

Result<bool> Stmt::step() {
  // After a failed bind the statement is not run, so chained bind calls need no checks of their
  // own.
  if (!bindError_) return bindError_.error();
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return conn_->lastError("step");
}

Status Stmt::run() {
  for (;;) {
    TRY_ASSIGN(bool row, step());
    if (!row) return {};
  }
}

std::string Stmt::text(int column) const {
  // The text is fetched before its size because fetching may convert the value to UTF-8, and the
  // size must be that of the converted text. Using the size keeps embedded zero bytes.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
  // SQL NULL reads as an empty string here; optionalText tells the two apart.
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, column)));
}

std::optional<std::string> Stmt::optionalText(int column) const {
  // The type is asked for before the value is read, since SQLite leaves it undefined after a
  // conversion.
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> Stmt::optionalInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

// ---- Conn ----

Conn::~Conn() {
  // Cached statements are finalized first, because close_v2 would otherwise keep the connection
  // alive until its last statement is gone.
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

Error Conn::lastError(std::string_view what) const {
  (void)what;
  return Error::failure(sqlite3_errmsg(db_));
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  // A cached handle serves one Stmt at a time. Nested use of the same text gets its own uncached
  // statement, finalized when that Stmt ends.
  if (it != cache_.end() && !it->second.inUse) {
    it->second.inUse = true;
    return Stmt(this, it->second.stmt, true);
  }
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return lastError("prepare");
  }
  // The cached one is busy (nested use), or the cache is full: statements whose text varies
  // with the input (one placeholder per list item) must not grow it without bound.
  if (it != cache_.end() || cache_.size() >= kMaxCachedStatements) return Stmt(this, s, false);
  auto [pos, inserted] = cache_.emplace(std::string(sql), CacheEntry{s, true});
  // The pointer stays valid as the cache grows, because rehashing an unordered_map does not move
  // its elements and entries are not erased.
  byHandle_[s] = &pos->second;
  return Stmt(this, s, true);
}

void Conn::release(sqlite3_stmt* s) {
  auto it = byHandle_.find(s);
  if (it != byHandle_.end()) it->second->inUse = false;
}

Status Conn::execScript(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise, hence the copy.
  std::string script(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite may leave no message, so the text for the result code stands in. An allocated message
    // must go back through sqlite3_free, which accepts null.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return Error::failure(text);
  }
  return {};
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Conn& conn, bool immediate) {
  // BEGIN IMMEDIATE takes the write lock now; plain BEGIN waits until a statement needs a lock. If
  // either fails, no Transaction exists and nothing is rolled back.
  TRY(conn.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  rollback();
}

Status Transaction::commit() {
  if (!open_) return Error::failure("transaction already ended");
  auto r = conn_->exec("COMMIT");
  if (!r) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open. It is
    // rolled back, and the caller gets the commit's error.
    rollback();
    return std::move(r).error();
  }
  open_ = false;
  return {};
}

void Transaction::rollback() {
  if (!open_) return;
  // Cleared first, so a second call or the destructor does nothing. SQLite ends the transaction
  // itself on some errors, hence the check before ROLLBACK.
  open_ = false;
  if (conn_->inTransaction()) (void)conn_->exec("ROLLBACK");
}

// ---- Database ----

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
  // SQLite keeps memory statistics under a global mutex taken on every allocation; nothing
  // reads them. Settable only before SQLite's first use (later calls are refused, harmlessly).
  static const int memstatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memstatusOff;
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message and must be closed; it is
    // null when memory ran out. The text is copied before closing.
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return Error::failure("unable to open database file " + path + ": " + text);
  }
  sqlite3_extended_result_codes(raw, 1);
  // Plain new is used because both constructors are private and make_unique could not call them.
  return std::unique_ptr<Database>(new Database(std::unique_ptr<Conn>(new Conn(raw))));
}

Lease Database::acquire() {
  // Counted before waiting for the mutex, so idle() sees waiters too: one holder and two waiters
  // make 3. The mutex is not recursive, so a thread must not acquire again while it holds a lease.
  claims_.fetch_add(1, std::memory_order_acq_rel);
  return Lease(std::unique_lock(mu_), conn_.get(), &claims_);
}

Status Database::ping() {
  auto lease = acquire();
  // After close() a lease carries a null connection, which must be tested before use.
  if (!lease.operator->()) return Error::failure("the database is closed");
  TRY(lease->queryInt64("SELECT 1"));
  return {};
}

Status Database::close() {
  // Waits for the current lease to end before destroying the connection. Closing again has no
  // effect.
  std::lock_guard lock(mu_);
  conn_.reset();
  return {};
}

}  // namespace vantrel::db
