/*
 * Exercises saving and reading notes through the StoreTest fixture: save_note for new and existing
 * notes, with its validation order, revision check and attachment handling, plus voice drafts,
 * per-note flags, opacity and menu info. Each test calls the public store functions, then reads
 * the result back with load_note or with direct SQL counts to see what was committed or rolled
 * back. Refusals are compared by their exact message text through failure_of, so each German
 * message is part of what is checked. Attachments come from stage, which leaves rows and files the
 * way a paste would before any note claims them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::failure_of;

// A first save of a new note gives revision 1 and stamps both times with the fixture's clock.
// Every flag and optional field is expected to start off or absent.
TEST_F(StoreTest, SavesAndLoadsANewNote) {
  Edit edit;
  edit.title = "Einkauf";
  edit.body = "Milch\nBrot";
  edit.source = "typed";
  // The third argument is whether the saving window owns the note; the compose-layout and
  // deleted-note tests show what it changes.
  const SavedNote saved = save_note(*store, edit, false);
  EXPECT_EQ(saved.revision, 1);
  const Note note = load_note(*store, saved.id);
  EXPECT_EQ(note.title, "Einkauf");
  EXPECT_EQ(note.body, "Milch\nBrot");
  EXPECT_EQ(note.source, "typed");
  EXPECT_EQ(note.created_at, clock);
  EXPECT_EQ(note.updated_at, clock);
  EXPECT_FALSE(note.archived || note.draft || note.pinned || note.always_on_top);
  EXPECT_FALSE(note.opacity.has_value());
  EXPECT_FALSE(note.restore_height.has_value());
  EXPECT_TRUE(note.images.empty());
}

}  // namespace
}  // namespace velmora::store

namespace velmora::store {
namespace {

using testing::StoreTest;

// Builds n copies of s, used to reach limits that count characters: repeat("ä", 201) is 201
// characters but 402 bytes.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Staged attachment rows with their two files, as a paste leaves them.
std::string stage(StoreTest* /*unused*/, Store& store, int n) {
  // Pads so the last group always has twelve digits and differs per n: for n = 3, to_string gives
  // one digit, so ten zeros, then "1", then "3" make "000000000013".
  const std::string id = "00000000-0000-4000-8000-" + std::string(11 - std::to_string(n).size(), '0') + "1" +
                         std::to_string(n);
  // Writes both files that the row names, with placeholder content, so that a later sweep has real
  // files to remove.
  for (const auto& name : {id + ".png", id + "_thumb.webp"}) std::ofstream(store.images_dir() / name) << "img";
  // The insert leaves note_id unset, which is how a staged row looks (see the NULL check in the
  // rollback test); width 10 and height 20 reappear in the Attachment compared below.
  with_lock(store, [&](Connection& conn) {
    conn.prepare("INSERT INTO attachments(id,file,thumb,width,height) VALUES(?,?,?,?,?)")
        .bind(1, id)
        .bind(2, id + ".png")
        .bind(3, id + "_thumb.webp")
        .bind(4, 10)
        .bind(5, 20)
        .run();
  });
  return id;
}

// Every case must be refused with its message, and the final count shows that no refused save left
// a notes row. The cases cover an unknown or empty source, text that is only whitespace (including
// no-break and em spaces), a repeated image id, a title of 201 characters, a body of 100001
// characters, control characters, and an id with no staged row. The two cases with 201 a's show
// the order of checks: the title's control check comes before its length check, and the title is
// checked before the body.
TEST_F(StoreTest, NewNoteRefusals) {
  struct Case {
    std::string title, body, source;
    std::vector<std::string> images;
    std::string message;
  };
  const std::string nbsp = "\u00a0";
  const Case cases[] = {
      {"a", "", "pasted", {}, "Unbekannte Notizart."},
      {"", "", "", {}, "Unbekannte Notizart."},
      {" \n\t", "\r\n" + nbsp + "\u2003", "typed", {}, "Die Notiz ist leer."},
      {"a", "", "typed", {"x", "y", "x"}, "Doppeltes Bild."},
      {repeat("ä", 201), "", "typed", {}, "Der Titel ist zu lang."},
      {"a", repeat("€", 100001), "typed", {}, "Der Notiztext ist zu lang."},
      {"a\x07", "", "typed", {}, "Der Text enthält nicht unterstützte Steuerzeichen."},
      {"a", "b\xEF\xBF\xBE", "voice", {}, "Der Text enthält nicht unterstützte Steuerzeichen."},
      {repeat("a", 201) + "\x01", "", "typed", {}, "Der Text enthält nicht unterstützte Steuerzeichen."},
      {repeat("a", 201), "\x01", "typed", {}, "Der Titel ist zu lang."},
      {"a", "", "typed", {"00000000-0000-4000-8000-000000000000"}, "Das Bild gehört nicht zu dieser Notiz."},
  };
  for (const auto& c : cases) {
    Edit edit;
    edit.title = c.title;
    edit.body = c.body;
    edit.source = c.source;
    edit.images = c.images;
    // The saves use the owning-window flag, so the refusals do not depend on ownership. substr
    // labels a failing case by its first ten bytes.
    EXPECT_EQ(failure_of([&] { save_note(*store, edit, true); }), c.message) << c.title.substr(0, 10);
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 0);
}

// The limits are exactly 200 characters for the title and 100000 for the body: 100000 emoji are
// 400000 bytes and still pass.
TEST_F(StoreTest, AcceptedTextsAtTheLimits) {
  // Tab, line feed, carriage return and DEL are allowed; limits count characters, not bytes.
  EXPECT_NO_THROW(add_note(repeat("ä", 200), repeat("😀", 100000)));
  EXPECT_NO_THROW(add_note("a\tb\r\nc\x7f"));
  const std::string only_image = stage(this, *store, 1);
  // A note whose only content is an image does not count as empty.
  EXPECT_NO_THROW(add_note("", "", {only_image}));
}

// Each save returns the next revision, which has to be put back into the edit; starting from 1,
// three saves end at 4.
TEST_F(StoreTest, RevisionCheck) {
  const int64_t id = add_note("one");
  Edit edit = edit_of(id);
  for (int i = 0; i < 3; ++i) {
    edit.title = "rev" + std::to_string(i);
    edit.revision = save_note(*store, edit, false).revision;
  }
  ASSERT_EQ(load_note(*store, id).revision, 4);

  // A save that carries an older revision is refused, and the stored title stays at the last
  // accepted value.
  Edit stale = edit;
  stale.revision = 3;
  stale.title = "stale";
  EXPECT_EQ(failure_of([&] { save_note(*store, stale, false); }), "Die Notiz wurde inzwischen geändert oder gelöscht.");
  EXPECT_EQ(load_note(*store, id).title, "rev2");

  // Moving the clock shows that updated_at follows the accepted save while the id stays the same.
  clock += 50;
  edit.title = "fresh";
  EXPECT_EQ(save_note(*store, edit, false), (SavedNote{id, 5}));
  const Note note = load_note(*store, id);
  EXPECT_EQ(note.title, "fresh");
  EXPECT_EQ(note.revision, 5);
  EXPECT_EQ(note.updated_at, clock);

  // An id with no row gets the same message as a stale revision, even from the owning window.
  Edit missing = edit;
  missing.id = 999;
  EXPECT_EQ(failure_of([&] { save_note(*store, missing, true); }), "Die Notiz wurde inzwischen geändert oder gelöscht.");
}

// The emptiness refusal applies only to new notes; an existing note can be saved with all text
// removed.
TEST_F(StoreTest, ExistingNoteMaySaveEmpty) {
  const int64_t id = add_note("x");
  Edit edit = edit_of(id);
  edit.title = "";
  EXPECT_EQ(save_note(*store, edit, false).revision, 2);
}

// A stored text that already breaks the limits may be saved again. The title may stay at its
// stored length or shrink (250 or 240 are accepted, 251 is refused), while a control character
// passes only in the body exactly as stored: "a\x07b" passes, "a\x07" does not.
TEST_F(StoreTest, WaivedLimitsForStoredTexts) {
  const int64_t id = add_note("x");
  // Texts written before the limits existed, or by other means.
  exec("UPDATE notes SET title='" + repeat("t", 250) + "', body='a' || char(7) || 'b' WHERE id=" + std::to_string(id));

  struct Case {
    std::string title, body, message;
  };
  // The literal is split because "\x07b" would be read as the single hex escape 0x7b.
  const std::string bell = "a\x07" "b";
  const Case cases[] = {
      {repeat("t", 250), bell, ""},
      {repeat("t", 240), bell, ""},
      {repeat("t", 251), bell, "Der Titel ist zu lang."},
      {repeat("t", 250), "a\x07", "Der Text enthält nicht unterstützte Steuerzeichen."},
      {"ok", "\x07", "Der Text enthält nicht unterstützte Steuerzeichen."},
      // control before length, title before body
      {repeat("t", 251) + "\x07", bell, "Der Text enthält nicht unterstützte Steuerzeichen."},
      {repeat("t", 251), "\x07", "Der Titel ist zu lang."},
  };
  for (const auto& c : cases) {
    Edit edit = edit_of(id);
    edit.title = c.title;
    edit.body = c.body;
    // An empty expected message marks a case that must save; the stored texts change on success,
    // hence the reset below.
    EXPECT_EQ(failure_of([&] { save_note(*store, edit, false); }), c.message) << c.title.size() << " " << c.body;
    // Put the stored texts back for the next case.
    exec("UPDATE notes SET title='" + repeat("t", 250) + "', body='a' || char(7) || 'b' WHERE id=" + std::to_string(id));
  }
}

// Images are attached in list order and keep that order; ordinals are zero-based positions in the
// edit's list.
TEST_F(StoreTest, AttachmentsAttachReorderAndDrop) {
  const std::string a = stage(this, *store, 1);
  const std::string b = stage(this, *store, 2);
  const std::string c = stage(this, *store, 3);
  const int64_t id = add_note("pics", "", {a, b, c});
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& img : load_note(*store, id).images) out.push_back(img.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(load_note(*store, id).images[0], (Attachment{a, 10, 20}));

  Edit edit = edit_of(id);
  // Reordering to c, a and leaving out b detaches b and removes its files once the save has
  // committed.
  edit.images = {c, a};
  save_note(*store, edit, false);
  EXPECT_EQ(ids(), (std::vector<std::string>{c, a}));
  EXPECT_EQ(query_int("SELECT ordinal FROM attachments WHERE id='" + c + "'"), 0);
  EXPECT_EQ(query_int("SELECT ordinal FROM attachments WHERE id='" + a + "'"), 1);
  // The dropped image's files are swept after the commit.
  EXPECT_FALSE(std::filesystem::exists(images() / (b + ".png")));
  EXPECT_FALSE(std::filesystem::exists(images() / (b + "_thumb.webp")));
  // The garbage table is empty after the sweep, so nothing is left queued for removal.
  EXPECT_EQ(query_int("SELECT count(*) FROM garbage"), 0);
  EXPECT_TRUE(std::filesystem::exists(images() / (a + ".png")));
}

// The failing image comes after changes the same save has already made to the title and images,
// and the checks show that all of them are undone: the title, the revision, the first note's image
// and its file, the other note's image, and the staged row, which still has no note.
TEST_F(StoreTest, AnotherNotesImageRollsTheWholeSaveBack) {
  const std::string mine = stage(this, *store, 1);
  const std::string theirs = stage(this, *store, 2);
  const std::string staged = stage(this, *store, 3);
  const int64_t me = add_note("me", "", {mine});
  const int64_t other = add_note("other", "", {theirs});

  Edit edit = edit_of(me);
  edit.title = "changed";
  edit.images = {staged, theirs};  // drops mine, attaches the staged one, then fails
  EXPECT_EQ(failure_of([&] { save_note(*store, edit, false); }), "Das Bild gehört nicht zu dieser Notiz.");
  const Note after = load_note(*store, me);
  EXPECT_EQ(after.title, "me");
  EXPECT_EQ(after.revision, 1);
  ASSERT_EQ(after.images.size(), 1u);
  EXPECT_EQ(after.images[0].id, mine);
  EXPECT_EQ(load_note(*store, other).images[0].id, theirs);
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments WHERE id='" + staged + "' AND note_id IS NULL"), 1);
  EXPECT_TRUE(std::filesystem::exists(images() / (mine + ".png")));
}

// The drop takes away the table the sweep reads. The save must still report {id, 2}, and the next
// save must still work, so the sweep failing after the commit does not block the store.
TEST_F(StoreTest, ACommittedSaveIsAnsweredEvenWhenTheSweepFails) {
  const std::string a = stage(this, *store, 1);
  const int64_t id = add_note("x", "", {a});
  // The sweep cannot read `garbage` any more; the save itself must still win.
  exec("DROP TRIGGER attachments_delete; DROP TABLE garbage");
  Edit edit = edit_of(id);
  edit.images = {};
  EXPECT_EQ(save_note(*store, edit, false), (SavedNote{id, 2}));
  EXPECT_TRUE(load_note(*store, id).images.empty());
  edit.revision = 2;
  edit.title = "next";
  EXPECT_EQ(save_note(*store, edit, false).revision, 3);
}

// After a delete, a save from another window is refused, while the owning window may save 3499 ms
// after the delete but not 3500. The accepted save does not undelete the note, since the later
// owned save is refused again.
TEST_F(StoreTest, DeletedNoteSavesOnlyFromItsOwnWindowWhileUndoable) {
  const int64_t id = add_note("x");
  Edit edit = edit_of(id);
  change_note(*store, id, "delete", clock);
  edit.title = "from another window";
  EXPECT_EQ(failure_of([&] { save_note(*store, edit, false); }), "Die Notiz wurde inzwischen geändert oder gelöscht.");
  edit.title = "own window";
  clock += 3499;
  EXPECT_EQ(save_note(*store, edit, true).revision, 2);
  edit.revision = 2;
  clock += 1;
  EXPECT_EQ(failure_of([&] { save_note(*store, edit, true); }), "Die Notiz wurde inzwischen geändert oder gelöscht.");
}

// An owned new note copies the compose geometry as its placement and takes 380, the geometry's
// fifth field, as restore_height. initial_always_on_top brings it to the foreground.
TEST_F(StoreTest, NewOwnedNoteTakesTheComposeLayoutAndForeground) {
  const Geometry compose{10, 20, 300, 400, 380, false};
  save_window_layout(*store, "compose", compose);
  Edit edit;
  edit.title = "from compose";
  edit.source = "voice";
  edit.draft = true;
  edit.initial_always_on_top = true;
  const int64_t owned = save_note(*store, edit, true).id;
  EXPECT_EQ(load_placement(*store, owned), compose);
  const Note note = load_note(*store, owned);
  EXPECT_TRUE(note.always_on_top);
  EXPECT_TRUE(note.draft);
  EXPECT_EQ(note.source, "voice");
  EXPECT_EQ(note.restore_height, 380);

  // The same edit saved without ownership gets no placement and does not get always-on-top.
  edit.initial_always_on_top = false;
  const int64_t other = save_note(*store, edit, false).id;
  EXPECT_EQ(load_placement(*store, other), std::nullopt);
  EXPECT_FALSE(load_note(*store, other).always_on_top);
}

// A compose layout whose JSON lacks a field fails the new note with the parser's message, and no
// note row is written.
TEST_F(StoreTest, BrokenComposeLayoutFailsTheNewNote) {
  exec("INSERT INTO window_layouts VALUES('compose','{\"x\":1}')");
  Edit edit;
  edit.title = "x";
  edit.source = "typed";
  EXPECT_EQ(failure_of([&] { save_note(*store, edit, true); }), "missing field `y`");
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 0);
}

// Voice text is split into draft notes of at most 100000 characters, in order. SQLite's length()
// counts characters, so 100001 "ö" become 100000 and 1. Every part has an empty title, source
// voice, draft set and both times equal to the clock.
TEST_F(StoreTest, VoiceDrafts) {
  struct Case {
    std::string text;
    std::vector<std::size_t> chars;
  };
  const Case cases[] = {
      {repeat("a", 250000), {100000, 100000, 50000}},
      {repeat("a", 200000), {100000, 100000}},
      {repeat("ö", 100001), {100000, 1}},
      {"kurz", {4}},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM notes");
    save_voice_drafts(*store, c.text);
    std::vector<std::size_t> got;
    with_lock(*store, [&](Connection& conn) {
      auto stmt = conn.prepare(
          "SELECT length(body),title,source,draft,created_at,updated_at FROM notes ORDER BY id");
      while (stmt.step()) {
        got.push_back(static_cast<std::size_t>(stmt.int64(0)));
        EXPECT_EQ(stmt.text(1), "");
        EXPECT_EQ(stmt.text(2), "voice");
        EXPECT_EQ(stmt.int64(3), 1);
        EXPECT_EQ(stmt.int64(4), clock);
        EXPECT_EQ(stmt.int64(5), clock);
      }
    });
    EXPECT_EQ(got, c.chars);
  }
  exec("DELETE FROM notes");
  // Empty text and text with a control character both get the control-character message, and
  // nothing is written.
  for (const std::string& bad : {std::string(), std::string("a\x01")}) {
    EXPECT_EQ(failure_of([&] { save_voice_drafts(*store, bad); }), "Der Text enthält nicht unterstützte Steuerzeichen.");
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM notes"), 0);
}

// Pinning twice is accepted, while drafts and unknown ids are refused. Opacity accepts 30 to 100
// (29, 101 and -1 are refused), nullopt clears it, and an unknown id is ignored without an error.
// Always-on-top can be set twice and then cleared.
TEST_F(StoreTest, PinningOpacityFlagsAndExistence) {
  const int64_t id = add_note("x");
  set_pinned(*store, id, true);
  EXPECT_NO_THROW(set_pinned(*store, id, true));
  EXPECT_TRUE(note_flags(*store, id).pinned);
  EXPECT_TRUE(note_exists(*store, id));

  Edit draft;
  draft.title = "d";
  draft.source = "typed";
  draft.draft = true;
  const int64_t d = save_note(*store, draft, false).id;
  EXPECT_EQ(failure_of([&] { set_pinned(*store, d, true); }), "Notiz nicht verfügbar.");
  EXPECT_EQ(failure_of([&] { set_pinned(*store, 999, true); }), "Notiz nicht verfügbar.");

  for (int bad : {29, 101, -1}) {
    EXPECT_EQ(failure_of([&] { set_note_opacity(*store, id, bad); }), "Ungültige Transparenz.");
  }
  set_note_opacity(*store, id, 30);
  EXPECT_EQ(load_note(*store, id).opacity, std::optional<uint8_t>(30));
  set_note_opacity(*store, id, std::nullopt);
  EXPECT_EQ(load_note(*store, id).opacity, std::nullopt);
  EXPECT_NO_THROW(set_note_opacity(*store, 999, 50));

  set_always_on_top(*store, id, true);
  set_always_on_top(*store, id, true);
  EXPECT_TRUE(note_flags(*store, id).always_on_top);
  set_always_on_top(*store, id, false);
  EXPECT_FALSE(note_flags(*store, id).always_on_top);

  // Once deleted, the note reads as absent, and loads fail with kNoRow.
  change_note(*store, id, "delete", clock);
  EXPECT_FALSE(note_exists(*store, id));
  EXPECT_EQ(failure_of([&] { note_flags(*store, id); }), kNoRow);
  EXPECT_EQ(failure_of([&] { load_note(*store, id); }), kNoRow);
  // A deleted or unknown note is refused and gains no always-on-top row.
  for (int64_t gone : {id, int64_t{999}}) {
    EXPECT_EQ(failure_of([&] { set_always_on_top(*store, gone, true); }), "Notiz nicht verfügbar.");
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM foreground_notes"), 0);
}

// With the share argument false, has_text and has_images stay false even though the note has body
// text and an image. With it true, a title of spaces plus the body "text" counts as text. A note
// with only an image has no text, and an unknown id fails with kNoRow.
TEST_F(StoreTest, MenuInfo) {
  const std::string img = stage(this, *store, 1);
  const int64_t id = add_note("  ", "text", {img});
  set_note_opacity(*store, id, 70);
  const NoteMenuInfo plain = load_menu_info(*store, id, false);
  EXPECT_EQ(plain.id, id);
  EXPECT_FALSE(plain.has_text);
  EXPECT_FALSE(plain.has_images);
  EXPECT_EQ(plain.opacity, std::optional<uint8_t>(70));
  const NoteMenuInfo share = load_menu_info(*store, id, true);
  EXPECT_TRUE(share.has_text);
  EXPECT_TRUE(share.has_images);
  const int64_t blank = add_note("", "", {stage(this, *store, 2)});
  EXPECT_FALSE(load_menu_info(*store, blank, true).has_text);
  EXPECT_EQ(failure_of([&] { load_menu_info(*store, 999, true); }), kNoRow);
}

}  // namespace
}  // namespace velmora::store
