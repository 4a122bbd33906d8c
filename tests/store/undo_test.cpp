/*
 * Tests deleting and archiving notes with single-use undo tokens, the expiry that makes a delete
 * final, and the purges that follow it. purge_expired_undo removes expired deletions together with
 * everything linked to them, and collect_garbage deletes queued image files. Times are passed in
 * as offsets from the fixture's clock, so each boundary is hit exactly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::failure_of;

constexpr const char* kExpired = "Die Frist für Rückgängig ist abgelaufen.";

// Accepts the layout of a random UUID: 36 characters, '4' at position 14, one of 8, 9, a or b at
// position 19, and a name that is_image_name accepts once ".png" is appended.
bool is_token(const std::string& t) {
  return t.size() == 36 && t[14] == '4' && std::string("89ab").find(t[19]) != std::string::npos &&
         is_image_name(t + ".png");
}

TEST_F(StoreTest, DeleteAndUndoWithinTheTime) {
  const int64_t id = add_note("x");
  set_pinned(*store, id, true);
  const std::string token = change_note(*store, id, "delete", clock);
  EXPECT_TRUE(is_token(token)) << token;
  EXPECT_FALSE(note_exists(*store, id));
  EXPECT_EQ(list_notes(*store, false, "", 0, 10).counts[0], 0);
  // The window lasts 3500 after the change: at clock + 3499 the delete can still be undone, and at
  // + 3500 it is final.
  EXPECT_FALSE(deletion_final(*store, id, clock + 3499));
  EXPECT_TRUE(deletion_final(*store, id, clock + 3500));

  EXPECT_EQ(undo(*store, token, clock + 1000), id);
  const Note note = load_note(*store, id);
  EXPECT_FALSE(note.archived);
  EXPECT_FALSE(note.pinned);  // the pin is not restored
  // A token undoes only once; using it again fails as if expired, and the restored note stays
  // restored.
  EXPECT_EQ(failure_of([&] { undo(*store, token, clock + 1000); }), kExpired);
  EXPECT_FALSE(deletion_final(*store, id, clock + 100000));
}

TEST_F(StoreTest, UndoAtOrAfterExpiry) {
  const int64_t id = add_note("x");
  const std::string token = change_note(*store, id, "delete", clock);
  EXPECT_EQ(failure_of([&] { undo(*store, token, clock + 3500); }), kExpired);
  // An unknown token gets the same refusal as an expired one.
  EXPECT_EQ(failure_of([&] { undo(*store, "never-issued", clock); }), kExpired);
  EXPECT_EQ(undo(*store, token, clock + 3499), id);
}

TEST_F(StoreTest, ArchiveTogglesAndUndoesTheLatestChange) {
  const int64_t id = add_note("x");
  const std::string first = change_note(*store, id, "archive", clock);
  EXPECT_TRUE(load_note(*store, id).archived);
  const std::string second = change_note(*store, id, "archive", clock + 10);
  EXPECT_FALSE(load_note(*store, id).archived);
  // Each change replaces the note's pending undo, so only the latest token works, and undoing it
  // empties the table.
  EXPECT_EQ(failure_of([&] { undo(*store, first, clock + 20); }), kExpired);
  EXPECT_EQ(undo(*store, second, clock + 20), id);
  EXPECT_TRUE(load_note(*store, id).archived);
  EXPECT_EQ(query_int("SELECT count(*) FROM undo"), 0);
}

TEST_F(StoreTest, ChangeRefusals) {
  const int64_t id = add_note("x");
  EXPECT_EQ(failure_of([&] { change_note(*store, id, "shred", clock); }), "Unbekannte Aktion.");
  // A missing note is reported before the action is checked, and a refused change writes no undo
  // row.
  EXPECT_EQ(failure_of([&] { change_note(*store, 999, "shred", clock); }), kNoRow);
  EXPECT_EQ(query_int("SELECT count(*) FROM undo"), 0);
  change_note(*store, id, "delete", clock);
  EXPECT_EQ(failure_of([&] { change_note(*store, id, "archive", clock + 1); }), kNoRow);
}

TEST_F(StoreTest, PurgeRemovesExpiredDeletesWithEverythingTheyOwn) {
  const std::string a = "bbbbbbbb-0000-4000-8000-000000000001";
  const std::string b = "bbbbbbbb-0000-4000-8000-000000000002";
  for (const auto& id : {a, b}) {
    exec("INSERT INTO attachments(id,file,thumb,width,height) VALUES('" + id + "','" + id + ".png','" + id +
         "_thumb.webp',1,1)");
    std::ofstream(images() / (id + ".png")) << "p";
    std::ofstream(images() / (id + "_thumb.webp")) << "w";
  }
  // The deleted note owns two attachments with files, an always-on-top flag, a placement and a
  // hidden placement. The archived note must survive the purge.
  const int64_t gone = add_note("Verschwinden", "", {a, b});
  const int64_t archived = add_note("kept");
  set_always_on_top(*store, gone, true);
  save_placement(*store, gone, Geometry{1, 2, 3, 4, 5, false});
  hide_placement(*store, gone);
  change_note(*store, gone, "delete", clock);
  change_note(*store, archived, "archive", clock);

  purge_expired_undo(*store, clock + 3499);
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 2);

  purge_expired_undo(*store, clock + 3500);
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 1);
  for (const char* table : {"attachments", "foreground_notes", "hidden_placements", "undo", "garbage"}) {
    EXPECT_EQ(query_int(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_TRUE(std::filesystem::is_empty(images()));
  EXPECT_TRUE(load_note(*store, archived).archived);
  EXPECT_EQ(list_notes(*store, false, "Verschwinden", 0, 10).rows.size(), 0u);
  exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')");
  EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
}

TEST_F(StoreTest, GarbageSweep) {
  const std::string missing = "cccccccc-0000-4000-8000-000000000001.png";
  const std::string present = "cccccccc-0000-4000-8000-000000000002_thumb.webp";
  const std::string blocked = "cccccccc-0000-4000-8000-000000000003.png";
  std::ofstream(images() / present) << "x";
  std::filesystem::create_directory(images() / blocked);
  std::ofstream(images() / blocked / "inside") << "x";
  std::ofstream(dir.path() / "x") << "outside";
  // A missing file's row is dropped and a present file is deleted. A directory in the way keeps
  // its row. Names reaching outside the images directory are dropped without touching any file.
  for (const auto& name : {missing, present, blocked, std::string("../x"), std::string("notes.db")}) {
    exec("INSERT INTO garbage VALUES('" + name + "')");
  }
  collect_garbage(*store);
  EXPECT_EQ(query_text("SELECT group_concat(file) FROM garbage"), blocked);
  EXPECT_FALSE(std::filesystem::exists(images() / present));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "x"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "notes.db"));
  std::filesystem::remove_all(images() / blocked);
  collect_garbage(*store);
  EXPECT_EQ(query_int("SELECT count(*) FROM garbage"), 0);
}

}  // namespace
}  // namespace velmora::store
