#pragma once
// A thin RAII layer over the SQLite C API: the connection, statements that
// reset themselves when released, a cache of prepared statements keyed by SQL
// text, and a transaction guard. Errors become util::Failure with SQLite's own
// message. Not thread-safe: the store's lock guards every use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/failure.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::store {

class Connection;

// A prepared statement. A cached one goes back to the cache (reset, bindings
// cleared) when released; an uncached one is finalised.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Advances to the next row: true when there is one.
  bool step();
  // Runs a statement that returns no rows; answers the number of changed rows.
  int64_t run();

  bool is_null(int col) const;
  int type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  int64_t int64(int col) const;
  bool boolean(int col) const { return int64(col) != 0; }
  std::string text(int col) const;
  std::optional<int64_t> optional_int64(int col) const;
  // Fails as the database layer does when the column is not text (NULL allowed).
  std::optional<std::string> optional_text(int col) const;

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, bool cached) : conn_(conn), stmt_(stmt), cached_(cached) {}
  [[noreturn]] void fail() const;

  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool cached_;
};

class Connection {
 public:
  // Opens with the given sqlite3_open_v2 flags; the cache holds `cache_size` statements.
  Connection(const std::filesystem::path& file, int flags, std::size_t cache_size);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void busy_timeout(int millis);
  // Runs a batch of statements (no rows).
  void exec(const char* sql);
  // Prepares for this use only.
  Statement prepare(std::string_view sql);
  // Takes a statement from the cache (prepares it on a miss).
  Statement cached(std::string_view sql);
  // BEGIN DEFERRED and COMMIT, kept prepared outside the cache.
  void begin();
  void commit();
  int64_t changes() const;
  // Rows written through this connection since it opened, rolled back or not.
  int64_t total_changes() const;
  int64_t last_insert_rowid() const;
  sqlite3* handle() const { return db_; }
  [[noreturn]] void fail() const;

 private:
  friend class Statement;
  void give_back(sqlite3_stmt* stmt) noexcept;

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
    uint64_t last_used = 0;
  };
  sqlite3* db_ = nullptr;
  std::size_t cache_size_;
  std::vector<CacheEntry> cache_;
  uint64_t tick_ = 0;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
};

// BEGIN DEFERRED at construction; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

// The row steps of the statements whose column 0 is an id or a text.
std::optional<int64_t> next_id_row(Statement& stmt);
std::optional<std::string> next_text_row(Statement& stmt);

// Fails with the no-row failure unless the statement has a row.
void expect_row(Statement& stmt);

}  // namespace velmora::store
