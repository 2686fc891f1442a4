// A small RAII layer over SQLite: one connection, prepared statements cached by their text,
// transactions that roll back unless committed. Failures are values.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/result.h"

namespace vantrel::db {

class Conn;

// A prepared statement in use. Resets itself and clears its bindings when it goes away, so the
// cached statement is ready for the next caller. Bind indexes start at 1.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::string_view value);
  Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, std::nullopt_t);
  template <class T>
  Stmt& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  template <class... A>
  Stmt& bindAll(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Advances to the next row: true when a row is available, false when done.
  Result<bool> step();
  // Runs to completion, ignoring rows.
  Status run();

  int64_t int64(int column) const { return sqlite3_column_int64(s_, column); }
  double real(int column) const { return sqlite3_column_double(s_, column); }
  bool isNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<int64_t> optionalInt64(int column) const;

 private:
  friend class Conn;
  Stmt(Conn* conn, sqlite3_stmt* s, bool cached) : conn_(conn), s_(s), cached_(cached) {}
  Conn* conn_;
  sqlite3_stmt* s_;
  bool cached_;
  Status bindError_;
};

// The connection. Not safe for concurrent use: reach it through Database::acquire().
class Conn {
 public:
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  Result<Stmt> prepare(std::string_view sql);
  // Runs a script of one or more statements (no values bound).
  Status execScript(std::string_view sql);

  // Runs one statement with the given values; returns the number of changed rows.
  template <class... A>
  Result<int64_t> exec(std::string_view sql, const A&... args) {
    TRY_ASSIGN(auto st, prepare(sql));
    st.bindAll(args...);
    TRY(st.run());
    return static_cast<int64_t>(sqlite3_changes64(db_));
  }
  // The first column of the single row of a query; the no-rows failure when there is none.
  template <class... A>
  Result<int64_t> queryInt64(std::string_view sql, const A&... args) {
    TRY_ASSIGN(auto st, prepare(sql));
    st.bindAll(args...);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return Error::noRows();
    return st.int64(0);
  }
  template <class... A>
  Result<std::string> queryText(std::string_view sql, const A&... args) {
    TRY_ASSIGN(auto st, prepare(sql));
    st.bindAll(args...);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return Error::noRows();
    return st.text(0);
  }

  int64_t lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
  int64_t changes() const { return sqlite3_changes64(db_); }
  bool inTransaction() const { return !sqlite3_get_autocommit(db_); }
  sqlite3* raw() const { return db_; }
  Error lastError(std::string_view what) const;

 private:
  friend class Database;
  friend class Stmt;
  explicit Conn(sqlite3* db) : db_(db) {}
  void release(sqlite3_stmt* s);

  struct CacheEntry {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  sqlite3* db_;
  std::unordered_map<std::string, CacheEntry> cache_;
  std::unordered_map<sqlite3_stmt*, CacheEntry*> byHandle_;
};

// Exclusive use of the one connection while it lives.
class Lease {
 public:
  Lease(Lease&& other) noexcept
      : lock_(std::move(other.lock_)),
        conn_(other.conn_),
        claims_(std::exchange(other.claims_, nullptr)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (claims_) claims_->fetch_sub(1, std::memory_order_release);
  }
  Conn* operator->() const { return conn_; }
  Conn& operator*() const { return *conn_; }

 private:
  friend class Database;
  Lease(std::unique_lock<std::mutex> lock, Conn* conn, std::atomic<int>* claims)
      : lock_(std::move(lock)), conn_(conn), claims_(claims) {}
  std::unique_lock<std::mutex> lock_;
  Conn* conn_;
  std::atomic<int>* claims_;
};

// Rolls back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Conn& conn, bool immediate = false);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_), open_(other.open_) {
    other.open_ = false;
  }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();
  void rollback();
  Conn& conn() const { return *conn_; }

 private:
  explicit Transaction(Conn& conn) : conn_(&conn) {}
  Conn* conn_;
  bool open_ = true;
};

// The database handle: one connection, shared by every request, used one caller at a time.
class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::string& path);
  // Waits until the connection is free.
  Lease acquire();
  // True when nobody holds or waits for the connection: an acquire() now would not wait
  // (unless another caller gets there first).
  bool idle() const { return claims_.load(std::memory_order_acquire) == 0; }
  Status ping();
  Status close();

 private:
  explicit Database(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
  std::mutex mu_;
  std::atomic<int> claims_{0};  // holders and waiters of the connection
  std::unique_ptr<Conn> conn_;
};

}  // namespace vantrel::db
