// A database written before the full-text index had prefix indexes is
// brought to the new declaration at open, keeping every note and every
// search's matches, and still opens and searches in that earlier release.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "store/schema.hpp"

namespace velmora::store {
namespace {

using testing::TempDir;

// The schema batch of the earlier release, as it runs it at every open.
const char* const kEarlierBatch =
    "PRAGMA foreign_keys = ON;\r\n"
    "PRAGMA journal_mode = WAL;\r\n"
    "CREATE TABLE IF NOT EXISTS notes (\r\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\r\n"
    "  title TEXT NOT NULL, body TEXT NOT NULL,\r\n"
    "  source TEXT NOT NULL CHECK(source IN ('typed','voice')),\r\n"
    "  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,\r\n"
    "  archived INTEGER NOT NULL DEFAULT 0, draft INTEGER NOT NULL DEFAULT 0,\r\n"
    "  pinned INTEGER NOT NULL DEFAULT 0, opacity INTEGER CHECK(opacity BETWEEN 30 AND 100),\r\n"
    "  win_x INTEGER, win_y INTEGER, win_w INTEGER, win_h INTEGER, restore_h INTEGER,\r\n"
    "  collapsed INTEGER NOT NULL DEFAULT 0, revision INTEGER NOT NULL DEFAULT 1,\r\n"
    "  deleted INTEGER NOT NULL DEFAULT 0\r\n"
    ");\r\n"
    "CREATE INDEX IF NOT EXISTS notes_list ON notes(deleted,archived,updated_at DESC,id DESC);\r\n"
    "CREATE INDEX IF NOT EXISTS notes_pinned ON notes(id) WHERE pinned=1 AND deleted=0;\r\n"
    "CREATE INDEX IF NOT EXISTS notes_placed ON notes(id) WHERE win_w IS NOT NULL AND deleted=0 AND archived=0 AND draft=0;\r\n"
    "CREATE TABLE IF NOT EXISTS foreground_notes(\r\n"
    "  note_id INTEGER PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE\r\n"
    ");\r\n"
    "CREATE TABLE IF NOT EXISTS hidden_placements(\r\n"
    "  note_id INTEGER PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE\r\n"
    ");\r\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(title,body,content='notes',content_rowid='id',tokenize='unicode61 remove_diacritics 2');\r\n"
    "CREATE TRIGGER IF NOT EXISTS notes_insert AFTER INSERT ON notes BEGIN\r\n"
    "  INSERT INTO notes_fts(rowid,title,body) VALUES(new.id,new.title,new.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER IF NOT EXISTS notes_update AFTER UPDATE OF title,body ON notes BEGIN\r\n"
    "  INSERT INTO notes_fts(notes_fts,rowid,title,body) VALUES('delete',old.id,old.title,old.body);\r\n"
    "  INSERT INTO notes_fts(rowid,title,body) VALUES(new.id,new.title,new.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER IF NOT EXISTS notes_delete AFTER DELETE ON notes BEGIN\r\n"
    "  INSERT INTO notes_fts(notes_fts,rowid,title,body) VALUES('delete',old.id,old.title,old.body);\r\n"
    "END;\r\n"
    "CREATE TABLE IF NOT EXISTS attachments(\r\n"
    "  id TEXT PRIMARY KEY, note_id INTEGER REFERENCES notes(id) ON DELETE CASCADE,\r\n"
    "  file TEXT NOT NULL, thumb TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,\r\n"
    "  ordinal INTEGER NOT NULL DEFAULT 0\r\n"
    ");\r\n"
    "CREATE INDEX IF NOT EXISTS attachments_by_note ON attachments(note_id, ordinal);\r\n"
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY,value INTEGER NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS undo(\r\n"
    "  token TEXT PRIMARY KEY, note_id INTEGER UNIQUE NOT NULL REFERENCES notes(id) ON DELETE CASCADE,\r\n"
    "  kind TEXT NOT NULL, previous INTEGER NOT NULL, expires INTEGER NOT NULL\r\n"
    ");\r\n"
    "CREATE TABLE IF NOT EXISTS garbage(file TEXT PRIMARY KEY);\r\n"
    "CREATE TRIGGER IF NOT EXISTS attachments_delete AFTER DELETE ON attachments BEGIN\r\n"
    "  INSERT OR IGNORE INTO garbage VALUES(old.file);\r\n"
    "  INSERT OR IGNORE INTO garbage VALUES(old.thumb);\r\n"
    "END;\r\n"
    "CREATE TABLE IF NOT EXISTS window_layouts(label TEXT PRIMARY KEY, geometry TEXT NOT NULL);\r\n"
    "PRAGMA user_version=1;\r\n";


// The database file opened directly, as the earlier release (or a test) does.
class RawDatabase {
 public:
  // Opens or creates the file. On failure it throws with the connection's error text.
  explicit RawDatabase(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  // Closes the connection at scope end, so each block of the test releases its connection before
  // open_at or the next connection touches the file.
  ~RawDatabase() { sqlite3_close(db_); }

  // sqlite3_exec runs every statement of a multi-statement batch in turn and stops at the first
  // failure, leaving earlier statements applied. The thrown text ends with the whole batch.
  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_) + (": " + sql));
    }
  }
  // Every row, columns joined by '|'; `text` is bound to ?1 when given.
  std::vector<std::string> rows(const std::string& sql, const std::string* text = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so `text` need not outlive the statement. An
    // unbound ?1 would stay NULL.
    if (text) sqlite3_bind_text(stmt, 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    std::vector<std::string> out;
    int rc = SQLITE_ROW;
    // The loop ends on SQLITE_DONE or on any error. The statement is finalized in both cases
    // before rc decides whether to throw.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c > 0) row += '|';
        const auto* value = sqlite3_column_text(stmt, c);
        // A NULL column becomes the word NULL, so a row (3, 'a', NULL) reads "3|a|NULL".
        row += value ? reinterpret_cast<const char*>(value) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return out;
  }

 private:
  // The connection owned by this object.
  sqlite3* db_ = nullptr;
};

// Words with umlauts, ß, accents, compounds, digits, CJK and single letters, so prefix and
// diacritic folding both get exercised.
const char* const kWords[] = {"der", "die", "das", "und", "Versicherung", "Versicherungsvertrag", "verschieben",
                              "Straße", "Mär", "März", "mar", "Ärger", "Crème", "brûlée", "the", "deadline",
                              "schedule", "Schule", "Zitronenbaum", "2024", "x²", "日本語", "a", "d", "st", "ß"};

// Searches of one to many letters, folded letters, several terms.
const char* const kQueries[] = {"d", "D", "a", "ä", "s", "de", "st", "ma", "ve", "ver", "sch", "VERS",
                                "versicherung", "mär", "creme", "2", "202", "x", "日", "ß", "str", "d st",
                                "ver sch the", "Zitronenbaum", "nichts", "e"};

// Joins each term with AND. Per the splitting test, "d st" gives "d"* AND "st"*, and a query
// without terms gives an empty match.
std::string match_of(const std::string& query) {
  std::string match;
  SearchTerms terms{query};
  while (auto term = next_search_term(terms)) match += (match.empty() ? "" : " AND ") + *term;
  return match;
}

// Each query's matching note ids, by the index alone.
std::map<std::string, std::vector<std::string>> matches(RawDatabase& db) {
  // Asks notes_fts directly, without joining notes, so notes flagged deleted still match. Ordering
  // by rowid makes the vectors comparable across opens.
  std::map<std::string, std::vector<std::string>> out;
  for (const char* query : kQueries) {
    const std::string match = match_of(query);
    out[query] = db.rows("SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY rowid", &match);
  }
  return out;
}

// Every column of every note, so the upgrade may not alter any stored value.
std::vector<std::string> notes(RawDatabase& db) { return db.rows("SELECT * FROM notes ORDER BY id"); }

std::string declared(RawDatabase& db) {
  // The stored CREATE statement of notes_fts. at(0) throws if the table is absent.
  return db.rows("SELECT sql FROM sqlite_master WHERE name='notes_fts'").at(0);
}

TEST(FullTextUpgrade, EarlierIndexIsRebuiltAndStillServesTheEarlierRelease) {
  TempDir dir;
  const auto file = dir.path() / "notes.db";
  std::map<std::string, std::vector<std::string>> before;
  std::vector<std::string> rows;
  {
    RawDatabase db(file);
    db.exec(kEarlierBatch);
    // Ids run 1 to 90 on the fresh table. Each body has 3 + i % 7 words taken from kWords by (i*7
    // + k*11) % 26. For example, i=1 gives "Straße Zitronenbaum und the ".
    for (int i = 0; i < 90; ++i) {
      std::string body;
      for (int k = 0; k < 3 + i % 7; ++k) body += std::string(kWords[(i * 7 + k * 11) % std::size(kWords)]) + " ";
      // Every fourth note has an empty title, and std::to_string(i % 9 == 0) writes archived as 1
      // or 0.
      db.exec("INSERT INTO notes(title,body,source,created_at,updated_at,archived) VALUES('" +
              std::string(i % 4 == 0 ? "" : kWords[i % std::size(kWords)]) + "','" + body + "','typed'," +
              std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i % 9 == 0) + ")");
    }
    // Edits and deletions leave their marks in the old index.
    db.exec("UPDATE notes SET body=body||' Nachtrag' WHERE id % 5 = 0");
    // notes_update fires only on title or body, so ids 13, 26 … 78 keep their index rows while
    // flagged deleted.
    db.exec("UPDATE notes SET deleted=1 WHERE id % 13 = 0");
    // This fires notes_delete, which writes 'delete' entries for ids 17, 34, 51, 68 and 85.
    db.exec("DELETE FROM notes WHERE id % 17 = 0");
    // The tokenizer clause closes the argument list, so the database really is in the earlier form
    // before the upgrade.
    ASSERT_NE(declared(db).find("remove_diacritics 2')"), std::string::npos);
    before = matches(db);
    rows = notes(db);
  }
  // Keeps the later comparisons from passing on empty results: a one-letter query and a three-term
  // query must already match.
  ASSERT_FALSE(before["d"].empty());
  ASSERT_FALSE(before["ver sch the"].empty());

  // Runs the current opening on the directory. The returned store is not kept.
  open_at(dir.path());
  {
    RawDatabase db(file);
    EXPECT_EQ(declared(db), kFullTextTable);
    // The version stays at the 1 the earlier batch writes.
    EXPECT_EQ(db.rows("PRAGMA user_version"), std::vector<std::string>{"1"});
    // FTS5's integrity-check fails the statement, and so throws here, when the index disagrees
    // with the notes table.
    db.exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')");
    EXPECT_EQ(notes(db), rows);
    EXPECT_EQ(matches(db), before);

    // The earlier release opens it: same version, its batch changes nothing,
    // and the notes it writes are indexed with their prefixes.
    db.exec(kEarlierBatch);
    // The earlier batch's CREATE VIRTUAL TABLE IF NOT EXISTS leaves the existing table and its
    // declaration alone.
    EXPECT_EQ(declared(db), kFullTextTable);
    EXPECT_EQ(matches(db), before);
    // Both writes go through the earlier release's triggers into the upgraded index.
    db.exec("INSERT INTO notes(title,body,source,created_at,updated_at) VALUES('Quitte','Gelee','typed',500,500)");
    db.exec("UPDATE notes SET body='Quittengelee' WHERE id=2");
  }

  // The store stays open while a raw connection reads the same file.
  auto store = open_at(dir.path());
  RawDatabase db(file);
  EXPECT_EQ(declared(db), kFullTextTable);
  db.exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')");
  // No word in kWords starts with q. Only the new note and note 2 match the prefix, ordered by
  // updated_at: 500 for Quitte, while the raw UPDATE left note 2 at 1.
  const NotePage page = list_notes(*store, false, "q", 0, 10);
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[0].title, "Quitte");
  EXPECT_EQ(page.rows[1].id, 2);
}

}  // namespace
}  // namespace velmora::store
