/*
 * Tests the Connection statement cache. A cache of size 4 must keep no more than four prepared
 * statements and hand each one back reset. Two uses of the same text at once must get separate
 * cursors.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::TempDir;

// Walks every statement prepared on the handle, counting all of them and, through busy, those
// stepped but not reset.
int live_statements(sqlite3* db, int* busy) {
  int n = 0;
  *busy = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
    ++n;
    if (sqlite3_stmt_busy(s)) ++*busy;
  }
  return n;
}

TEST(StatementCache, KeepsAtMostItsSizeAndHandsBackResetStatements) {
  TempDir dir;
  Connection conn(dir.path() / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 4);
  conn.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1),(2),(3)");
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 10; ++k) {
      auto stmt = conn.cached("SELECT v + " + std::to_string(k) + " FROM t ORDER BY v");
      ASSERT_TRUE(stmt.step());  // left mid-way on purpose
      EXPECT_EQ(stmt.int64(0), 1 + k);
    }
  }
  int busy = 0;
  // Ten texts over three rounds leave exactly the cache's four statements, and none is mid-step,
  // although each was abandoned after one row.
  EXPECT_EQ(live_statements(conn.handle(), &busy), 4);
  EXPECT_EQ(busy, 0);

  // The same text used twice at once: two independent cursors.
  auto outer = conn.cached("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(outer.step());
  {
    auto inner = conn.cached("SELECT v FROM t ORDER BY v");
    int64_t sum = 0;
    while (inner.step()) sum += inner.int64(0);
    // The inner cursor sums 1 + 2 + 3, while the outer one stays at its first row.
    EXPECT_EQ(sum, 6);
  }
  ASSERT_TRUE(outer.step());
  EXPECT_EQ(outer.int64(0), 2);
}

TEST(StatementCache, FinishedStatementsRunAgain) {
  TempDir dir;
  Connection conn(dir.path() / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 16);
  conn.exec("CREATE TABLE t(v INTEGER)");
  auto insert = conn.prepare("INSERT INTO t VALUES(?)");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(insert.bind(1, i).run(), 1);
  auto count = conn.prepare("SELECT count(*) FROM t");
  expect_row(count);
  EXPECT_EQ(count.int64(0), 3);
}

}  // namespace
}  // namespace velmora::store
