/*
 * Wraps the SQLite C API for the store. A Connection owns the database handle, a bounded cache of
 * prepared statements looked up by exact SQL text, and the lazily prepared BEGIN and COMMIT. A
 * Statement is a move-only handle that binds, steps and reads columns. On destruction it either
 * hands its sqlite3_stmt back through give_back or finalises it. Failing calls become
 * util::Failure carrying SQLite's message, which is copied before any reset that could overwrite
 * it.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include "store/store.hpp"

namespace velmora::store {

namespace {

// Used only for the message in optional_text. Any code not listed, NULL included, reads as "Null".
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), cached_(other.cached_) {
  // A null stmt_ makes the moved-from destructor do nothing, so the handle is released exactly
  // once.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // give_back resets the statement and frees its cache entry. An uncached statement is finalised
  // here instead.
  if (cached_) {
    conn_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::fail() const { conn_->fail(); }

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call. The
  // explicit length means the view need not end in a NUL.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // Finished: ready to be bound and run again, and holding no read lock.
    sqlite3_reset(stmt_);
    return false;
  }
  // Keep the message before the reset, which may replace it.
  std::string message = sqlite3_errmsg(conn_->db_);
  sqlite3_reset(stmt_);
  throw util::Failure(message);
}

// Steps through and discards any rows, then reports sqlite3_changes for the connection.
int64_t Statement::run() {
  while (step()) {
  }
  return conn_->changes();
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Statement::type(int col) const { return sqlite3_column_type(stmt_, col); }
int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The length is read after sqlite3_column_text, the order SQLite requires for the byte count to
  // match the returned text. A NULL column gives an empty string.
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<int64_t> Statement::optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::optional<std::string> Statement::optional_text(int col) const {
  int t = type(col);
  if (t == SQLITE_NULL) return std::nullopt;
  // An integer or real column throws here rather than being converted to text.
  if (t != SQLITE_TEXT) {
    const char* name = sqlite3_column_name(stmt_, col);
    throw util::Failure(std::string("Invalid column type ") + type_name(t) + " at index: " + std::to_string(col) +
                        ", name: " + (name ? name : ""));
  }
  return text(col);
}

// ---------------------------------------------------------------- Connection

Connection::Connection(const std::filesystem::path& file, int flags, std::size_t cache_size)
    : cache_size_(cache_size) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The open can fail yet still allocate a handle. Its message is preferred, and the handle is
    // then closed.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw util::Failure(message);
  }
  // Errors then carry extended result codes rather than only the primary ones.
  sqlite3_extended_result_codes(db_, 1);
}

Connection::~Connection() {
  // sqlite3_finalize accepts null, so a BEGIN or COMMIT that was never prepared is fine here.
  for (auto& entry : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_finalize(begin_);
  sqlite3_finalize(commit_);
  sqlite3_close_v2(db_);
}

void Connection::fail() const { throw util::Failure(sqlite3_errmsg(db_)); }

void Connection::busy_timeout(int millis) {
  if (sqlite3_busy_timeout(db_, millis) != SQLITE_OK) fail();
}

void Connection::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message SQLite allocated for exec is copied and then released with sqlite3_free before
    // the throw.
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw util::Failure(message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) fail();
  return Statement(this, stmt, false);
}

Statement Connection::cached(std::string_view sql) {
  for (auto& entry : cache_) {
    // Only a free entry matches. A nested request for SQL text already checked out falls through
    // and gets a second statement.
    if (!entry.in_use && entry.sql == sql) {
      entry.in_use = true;
      return Statement(this, entry.stmt, true);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    fail();
  }
  if (cache_.size() < cache_size_) {
    // A new entry keeps last_used 0 until its first give_back, which makes it the first candidate
    // for replacement.
    cache_.push_back(CacheEntry{std::string(sql), stmt, true, 0});
    return Statement(this, stmt, true);
  }
  // Replace the least recently used statement that nobody holds; a nested
  // use of a text already checked out gets one of its own.
  CacheEntry* victim = nullptr;
  for (auto& entry : cache_) {
    // Picks the free entry with the smallest tick. For example, free entries at 3 and 7 with one
    // at 5 checked out: the entry at 3 is replaced.
    if (!entry.in_use && (victim == nullptr || entry.last_used < victim->last_used)) victim = &entry;
  }
  // When every entry is checked out, the new statement is handed out uncached and finalised on
  // release.
  if (victim == nullptr) return Statement(this, stmt, false);
  sqlite3_finalize(victim->stmt);
  *victim = CacheEntry{std::string(sql), stmt, true, 0};
  return Statement(this, stmt, true);
}

void Connection::give_back(sqlite3_stmt* stmt) noexcept {
  // A statement left unreset would keep its read transaction open.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (auto& entry : cache_) {
    if (entry.stmt == stmt) {
      entry.in_use = false;
      entry.last_used = ++tick_;
      return;
    }
  }
  // A statement the cache no longer lists is finalised instead of being kept.
  sqlite3_finalize(stmt);
}

namespace {

void step_once(sqlite3* db, sqlite3_stmt*& stmt, const char* sql) {
  // Prepared once on first use and kept in the caller's member. The reset after each step leaves
  // it ready for the next transaction.
  if (stmt == nullptr && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    throw util::Failure(sqlite3_errmsg(db));
  }
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_reset(stmt);
    throw util::Failure(message);
  }
  sqlite3_reset(stmt);
}

}  // namespace

// DEFERRED takes no database lock until the first read or write inside the transaction.
void Connection::begin() { step_once(db_, begin_, "BEGIN DEFERRED"); }
void Connection::commit() { step_once(db_, commit_, "COMMIT"); }

int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.begin(); }

Transaction::~Transaction() {
  // A destructor must not throw, so the rollback result is ignored. If commit throws, open_ stays
  // true and the rollback still runs.
  if (open_) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.commit();
  open_ = false;
}

// ---------------------------------------------------------------- row steps

std::optional<int64_t> next_id_row(Statement& stmt) {
  if (!stmt.step()) return std::nullopt;
  return stmt.int64(0);
}

std::optional<std::string> next_text_row(Statement& stmt) {
  if (!stmt.step()) return std::nullopt;
  return stmt.text(0);
}

void expect_row(Statement& stmt) {
  // Advances to the first row. For an aggregate like the one in load_settings, that row always
  // exists.
  if (!stmt.step()) throw util::Failure(kNoRow);
}

}  // namespace velmora::store
