// Single notes: saving with revision check and text limits, loading, flags,
// pinning, opacity, menu facts and dictated drafts.
#include <algorithm>
#include <iostream>
#include <unordered_set>

#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "util/utf8.hpp"

namespace velmora::store {

namespace {

// Both limits count characters as `util::char_count` measures them, not bytes.
constexpr std::size_t kTitleLimit = 200;
constexpr std::size_t kBodyLimit = 100000;

constexpr const char* kControlMessage = "Der Text enthält nicht unterstützte Steuerzeichen.";
constexpr const char* kChangedMessage = "Die Notiz wurde inzwischen geändert oder gelöscht.";

struct StoredText {
  std::string title;
  std::string body;
};

// Reads the stored texts once, when the first text breaks a rule.
class StoredTexts {
 public:
  StoredTexts(Connection& conn, std::optional<int64_t> id) : conn_(conn), id_(id) {}
  // The row is read at most once per save, even when both title and body break a rule; no row
  // leaves `stored_` empty, which counts as no earlier text.
  const std::optional<StoredText>& get() {
    if (!loaded_) {
      auto stmt = conn_.prepare("SELECT title,body FROM notes WHERE id=?");
      stmt.bind(1, id_);
      if (stmt.step()) stored_ = StoredText{stmt.text(0), stmt.text(1)};
      loaded_ = true;
    }
    return stored_;
  }

 private:
  Connection& conn_;
  std::optional<int64_t> id_;
  bool loaded_ = false;
  std::optional<StoredText> stored_;
};

// A text that breaks a rule passes only when the note already broke it the
// same way: unchanged for control characters, not longer for the limit.
void check_text(std::string_view text, std::size_t limit, const char* too_long, StoredTexts& stored,
                std::string StoredText::*field) {
  // Texts within the rules return here without touching the database.
  const bool bad = find_disallowed_char(text);
  const std::size_t length = util::char_count(text);
  if (!bad && length <= limit) return;
  const auto& row = stored.get();
  // A control character passes only when the text equals the stored field exactly: an old note
  // holding one can be saved unchanged, but any edit of that field fails.
  if (bad && !(row && text == (*row).*field)) throw util::Failure(kControlMessage);
  // An overlong text passes when it is no longer than the stored one: with a stored 250-character
  // title, 240 passes and 260 fails.
  if (length > limit && !(row && length <= util::char_count((*row).*field))) throw util::Failure(too_long);
}

bool is_blank(std::string_view text) { return util::trim(text).empty(); }

// Attaches, reorders and drops images; answers whether any attachment was deleted.
bool sync_attachments(Connection& conn, int64_t note_id, const std::vector<std::string>& images) {
  std::vector<std::string> current;
  {
    // The current attachments in their stored order, to be compared with the wanted list.
    auto stmt = conn.cached("SELECT id FROM attachments WHERE note_id=? ORDER BY ordinal");
    stmt.bind(1, note_id);
    while (auto id = next_text_row(stmt)) current.push_back(std::move(*id));
  }
  // Same ids in the same order: nothing is written and nothing counts as deleted.
  if (current == images) return false;

  bool deleted = false;
  for (const auto& id : current) {
    if (std::find(images.begin(), images.end(), id) != images.end()) continue;
    // Only the row is deleted here; a true result makes `save_note` run the garbage sweep after
    // commit.
    conn.prepare("DELETE FROM attachments WHERE id=?").bind(1, id).run();
    deleted = true;
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Claims a staged image or renumbers one of this note's; `?1` serves both as the new owner and
    // in the ownership test.
    auto stmt = conn.prepare("UPDATE attachments SET note_id=?1,ordinal=?2 WHERE id=?3 AND (note_id IS NULL OR note_id=?1)");
    stmt.bind(1, note_id).bind(2, static_cast<int64_t>(i)).bind(3, images[i]);
    // An id that is unknown or belongs to another note changes no row and fails the whole save
    // before `tx.commit()` is reached.
    if (stmt.run() != 1) throw util::Failure("Das Bild gehört nicht zu dieser Notiz.");
  }
  return deleted;
}

}  // namespace

bool find_disallowed_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = util::next_char(text, pos);
    // Rejects C0 controls other than tab, line feed and carriage return, plus U+FFFE and U+FFFF;
    // for example "a\x07" is disallowed, while DEL (0x7F) passes.
    if ((c <= 0x1F && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return true;
  }
  return false;
}

SavedNote save_note(Store& store, const Edit& edit, bool owned) {
  // The source must be exactly "typed" or "voice".
  if (edit.source != "typed" && edit.source != "voice") throw util::Failure("Unbekannte Notizart.");
  // Only a new note is refused when empty; an existing note may be saved blank.
  if (!edit.id && is_blank(edit.title) && is_blank(edit.body) && edit.images.empty()) {
    throw util::Failure("Die Notiz ist leer.");
  }
  {
    // The views point into `edit.images`, which outlives the set.
    std::unordered_set<std::string_view> seen;
    for (const auto& id : edit.images) {
      if (!seen.insert(id).second) throw util::Failure("Doppeltes Bild.");
    }
  }

  SavedNote saved;
  // The lambda's result tells whether any attachment was deleted, i.e. whether the sweep must run.
  const bool swept = with_lock(store, [&](Connection& conn) {
    // The checks and all writes share one transaction; a throw anywhere before `tx.commit()`
    // leaves it uncommitted.
    Transaction tx(conn);
    StoredTexts stored(conn, edit.id);
    check_text(edit.title, kTitleLimit, "Der Titel ist zu lang.", stored, &StoredText::title);
    check_text(edit.body, kBodyLimit, "Der Notiztext ist zu lang.", stored, &StoredText::body);
    const int64_t now = store.now();

    if (edit.id) {
      // The write takes place only when the revision matches; a deleted note is writable only for
      // an owned edit while an unexpired 'delete' undo entry exists for it.
      auto stmt = conn.prepare(
          "UPDATE notes SET title=?1,body=?2,source=?3,draft=?4,updated_at=?5,revision=revision+1\n"
          "                 WHERE id=?6 AND revision=?7 AND (deleted=0 OR (?8 AND EXISTS (\n"
          "                    SELECT 1 FROM undo WHERE note_id=?6 AND kind='delete' AND expires>?5\n"
          "                 )))");
      stmt.bind(1, edit.title).bind(2, edit.body).bind(3, edit.source).bind(4, edit.draft).bind(5, now);
      stmt.bind(6, *edit.id).bind(7, edit.revision).bind(8, owned);
      // Zero rows means a revision mismatch, a missing note, or a deletion outside that undo
      // window.
      if (stmt.run() != 1) throw util::Failure(kChangedMessage);
      saved.id = *edit.id;
      // Wraps instead of overflowing; a stored revision can never be that high.
      saved.revision = static_cast<int64_t>(static_cast<uint64_t>(edit.revision) + 1);
    } else {
      // A new note gets the same `now` for created and updated time.
      conn.prepare("INSERT INTO notes(title,body,source,draft,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?5)")
          .bind(1, edit.title)
          .bind(2, edit.body)
          .bind(3, edit.source)
          .bind(4, edit.draft)
          .bind(5, now)
          .run();
      saved.id = conn.last_insert_rowid();
      saved.revision = 1;
      if (owned) {
        // An owned new note takes the stored "compose" window layout, when there is one, as its
        // placement.
        if (auto layout = load_window_layout(conn, "compose")) write_placement(conn, saved.id, *layout);
      }
      if (edit.initial_always_on_top) {
        // The initial always-on-top choice applies only when the note is created.
        conn.prepare("INSERT INTO foreground_notes(note_id) VALUES(?)").bind(1, saved.id).run();
      }
    }
    // Attachments are synced for new and existing notes alike, inside the same transaction.
    const bool deleted = sync_attachments(conn, saved.id, edit.images);
    tx.commit();
    return deleted;
  });

  // The sweep runs after the lock is released and the save has committed.
  if (swept) {
    // The save has committed: the editor must hear its new revision. Files
    // the sweep leaves behind stay in `garbage` for the next sweep.
    try {
      collect_garbage(store);
    } catch (const std::exception& e) {
      std::cerr << "velmora: garbage sweep after save failed: " << e.what() << "\n";
    }
  }
  return saved;
}

Note load_note(Store& store, int64_t id) {
  return with_lock(store, [&](Connection& conn) {
    Note note;
    {
      auto stmt = conn.cached(
          "SELECT id,title,body,source,created_at,updated_at,archived,draft,pinned,opacity,revision,\n"
          "                    foreground_notes.note_id IS NOT NULL,restore_h FROM notes\n"
          "             LEFT JOIN foreground_notes ON note_id=notes.id WHERE notes.id=? AND deleted=0");
      stmt.bind(1, id);
      // Missing and deleted notes give no row here.
      expect_row(stmt);
      note.id = stmt.int64(0);
      note.title = stmt.text(1);
      note.body = stmt.text(2);
      note.source = stmt.text(3);
      note.created_at = stmt.int64(4);
      note.updated_at = stmt.int64(5);
      note.archived = stmt.boolean(6);
      note.draft = stmt.boolean(7);
      note.pinned = stmt.boolean(8);
      // A NULL opacity leaves `note.opacity` unset; `set_note_opacity` only stores 30 to 100,
      // which fits in `uint8_t`.
      if (auto opacity = stmt.optional_int64(9)) note.opacity = static_cast<uint8_t>(*opacity);
      note.revision = stmt.int64(10);
      note.always_on_top = stmt.boolean(11);
      if (auto restore = stmt.optional_int64(12)) note.restore_height = static_cast<int32_t>(*restore);
    }
    // Images come in the order `sync_attachments` numbered them.
    auto stmt = conn.cached("SELECT id,width,height FROM attachments WHERE note_id=? ORDER BY ordinal");
    stmt.bind(1, id);
    while (stmt.step()) {
      note.images.push_back(
          Attachment{stmt.text(0), static_cast<uint32_t>(stmt.int64(1)), static_cast<uint32_t>(stmt.int64(2))});
    }
    return note;
  });
}

NoteFlags note_flags(Store& store, int64_t id) {
  return with_lock(store, [&](Connection& conn) {
    auto stmt = conn.cached(
        "SELECT draft,pinned,foreground_notes.note_id IS NOT NULL FROM notes\n"
        "             LEFT JOIN foreground_notes ON note_id=notes.id WHERE notes.id=? AND deleted=0");
    stmt.bind(1, id);
    expect_row(stmt);
    // Flags in query order: draft, pinned, always on top.
    return NoteFlags{stmt.boolean(0), stmt.boolean(1), stmt.boolean(2)};
  });
}

bool note_exists(Store& store, int64_t id) {
  return with_lock(store, [&](Connection& conn) {
    // EXISTS always yields one row, so a missing or deleted note answers false rather than
    // failing.
    auto stmt = conn.prepare("SELECT EXISTS(SELECT 1 FROM notes WHERE id=? AND deleted=0)");
    stmt.bind(1, id);
    expect_row(stmt);
    return stmt.boolean(0);
  });
}

void set_pinned(Store& store, int64_t id, bool pinned) {
  with_lock(store, [&](Connection& conn) {
    // Drafts and deleted notes cannot be pinned; either case, or a missing id, changes no row and
    // fails.
    auto stmt = conn.prepare("UPDATE notes SET pinned=? WHERE id=? AND deleted=0 AND draft=0");
    if (stmt.bind(1, pinned).bind(2, id).run() == 0) throw util::Failure("Notiz nicht verfügbar.");
  });
}

void set_note_opacity(Store& store, int64_t id, std::optional<int32_t> opacity) {
  // The bounds 30 and 100 are inclusive; an empty value passes the check. A missing id changes no
  // row and raises no error.
  if (opacity && (*opacity < 30 || *opacity > 100)) throw util::Failure("Ungültige Transparenz.");
  with_lock(store, [&](Connection& conn) {
    conn.prepare("UPDATE notes SET opacity=? WHERE id=?").bind(1, opacity).bind(2, id).run();
  });
}

NoteMenuInfo load_menu_info(Store& store, int64_t id, bool for_share) {
  return with_lock(store, [&](Connection& conn) {
    // With `?2` false, title and body come back empty and the image test is 0, so `has_text` and
    // `has_images` are false without reading the texts.
    auto stmt = conn.cached(
        "SELECT draft,archived,foreground_notes.note_id IS NOT NULL,opacity,\n"
        "                CASE WHEN ?2 THEN title ELSE '' END, CASE WHEN ?2 THEN body ELSE '' END,\n"
        "                CASE WHEN ?2 THEN EXISTS(SELECT 1 FROM attachments WHERE note_id=?1) ELSE 0 END\n"
        "             FROM notes LEFT JOIN foreground_notes ON note_id=notes.id\n"
        "             WHERE notes.id=?1 AND deleted=0");
    stmt.bind(1, id).bind(2, for_share);
    expect_row(stmt);
    NoteMenuInfo info;
    info.id = id;
    info.draft = stmt.boolean(0);
    info.archived = stmt.boolean(1);
    info.always_on_top = stmt.boolean(2);
    if (auto opacity = stmt.optional_int64(3)) info.opacity = static_cast<uint8_t>(*opacity);
    // Whitespace-only title and body count as no text.
    info.has_text = !is_blank(stmt.text(4)) || !is_blank(stmt.text(5));
    info.has_images = stmt.boolean(6);
    return info;
  });
}

void save_voice_drafts(Store& store, std::string_view text) {
  // Empty text is refused with the same message as text holding disallowed characters.
  if (text.empty() || find_disallowed_char(text)) throw util::Failure(kControlMessage);
  with_lock(store, [&](Connection& conn) {
    Transaction tx(conn);
    const int64_t now = store.now();
    for (std::string_view rest = text; !rest.empty();) {
      // The text is cut into pieces of at most `kBodyLimit` characters, each its own voice draft
      // with the same timestamp: 250,000 characters give drafts of 100,000, 100,000 and 50,000.
      const std::size_t cut = util::char_prefix(rest, kBodyLimit);
      conn.prepare("INSERT INTO notes(title,body,source,draft,created_at,updated_at) VALUES('',?1,'voice',1,?2,?2)")
          .bind(1, rest.substr(0, cut))
          .bind(2, now)
          .run();
      rest.remove_prefix(cut);
    }
    // Either all pieces are stored or none.
    tx.commit();
  });
}

void set_always_on_top(Store& store, int64_t id, bool on_top) {
  // The check and the write under one hold: a note deleted in between must
  // not be left in the always-on-top set.
  with_lock(store, [&](Connection& conn) {
    auto exists = conn.prepare("SELECT EXISTS(SELECT 1 FROM notes WHERE id=? AND deleted=0)");
    exists.bind(1, id);
    expect_row(exists);
    if (!exists.boolean(0)) throw util::Failure("Notiz nicht verfügbar.");
    // Turning on twice is no error thanks to OR IGNORE, and turning off a note that is not on top
    // deletes nothing.
    conn.prepare(on_top ? "INSERT OR IGNORE INTO foreground_notes(note_id) VALUES(?)"
                        : "DELETE FROM foreground_notes WHERE note_id=?")
        .bind(1, id)
        .run();
  });
}

}  // namespace velmora::store
