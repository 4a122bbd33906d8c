#include "store/schema.hpp"

namespace velmora::store {

// The full-text index: prefix indexes for terms of one to three characters,
// which a search typed letter by letter asks for first; without them FTS5
// merges the lists of every indexed word that begins with the prefix.
#define VELMORA_FTS_ARGUMENTS \
  "(title,body,content='notes',content_rowid='id',tokenize='unicode61 remove_diacritics 2',prefix='1 2 3')"

// Uses the same argument text as the CREATE in kSchema, through the shared macro, but without IF
// NOT EXISTS or a closing semicolon. It is run only after notes_fts has been dropped, and it is
// also the text compared with the declaration kept in sqlite_master. Changing the macro therefore
// changes both, and each existing database rebuilds its index once at open.
const char* const kFullTextTable = "CREATE VIRTUAL TABLE notes_fts USING fts5" VELMORA_FTS_ARGUMENTS;

const char* const kConnectionPragmas =
    "PRAGMA foreign_keys = ON;\r\n"
    "PRAGMA journal_mode = WAL;\r\n";

// Kept with CR LF line ends, as the text stored in sqlite_master has always had them.
const char* const kSchema =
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
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5" VELMORA_FTS_ARGUMENTS ";\r\n"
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

}  // namespace velmora::store
