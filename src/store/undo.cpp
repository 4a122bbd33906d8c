// Archive and delete with their undo entries, the purge of expired entries,
// and the garbage sweep that deletes the image files of removed attachments.
#include <system_error>

#include "store/sqlite.hpp"
#include "store/store.hpp"
#include "util/uuid.hpp"

namespace velmora::store {

// The token is made before the lock is taken. expect_row fails when the note is missing or already
// soft-deleted, so an unknown kind on such an id reports the missing row rather than "Unbekannte
// Aktion.".
std::string change_note(Store& store, int64_t id, std::string_view kind, int64_t now) {
  std::string token = util::new_uuid_v4();
  with_lock(store, [&](Connection& conn) {
    Transaction tx(conn);
    auto select = conn.prepare("SELECT archived FROM notes WHERE id=? AND deleted=0");
    select.bind(1, id);
    expect_row(select);
    // The archive state before the change is what undo writes back; for "archive" it is the
    // opposite of the new state.
    const int64_t previous = select.int64(0);

    if (kind == "archive") {
      conn.prepare("UPDATE notes SET archived=1-archived,pinned=0 WHERE id=?").bind(1, id).run();
    } else if (kind == "delete") {
      conn.prepare("UPDATE notes SET deleted=1,pinned=0 WHERE id=?").bind(1, id).run();
    } else {
      throw util::Failure("Unbekannte Aktion.");
    }
    // Each change gets its own entry, so a note archived twice has two entries, each restoring the
    // state its own change saw. For example, now 1000 gives expires 4500.
    conn.prepare("INSERT OR REPLACE INTO undo VALUES(?,?,?,?,?)")
        .bind(1, token)
        .bind(2, id)
        .bind(3, kind)
        .bind(4, previous)
        .bind(5, now + kUndoMillis)
        .run();
    tx.commit();
  });
  return token;
}

int64_t undo(Store& store, std::string_view token, int64_t now) {
  return with_lock(store, [&](Connection& conn) {
    Transaction tx(conn);
    // The test is strict: with expires 4500, undo at 4499 succeeds and at 4500 fails, the same
    // instant at which purge (expires<=now) may remove the entry. An unknown or already used token
    // fails the same way.
    auto select = conn.prepare("SELECT note_id,previous FROM undo WHERE token=? AND expires>?");
    select.bind(1, token).bind(2, now);
    if (!select.step()) throw util::Failure("Die Frist für Rückgängig ist abgelaufen.");
    const int64_t id = select.int64(0);
    const int64_t previous = select.int64(1);
    // Restores archived and clears deleted together, whatever the kind; the pin that the change
    // dropped stays off.
    conn.prepare("UPDATE notes SET deleted=0,archived=? WHERE id=?").bind(1, previous).bind(2, id).run();
    conn.prepare("DELETE FROM undo WHERE token=?").bind(1, token).run();
    tx.commit();
    return id;
  });
}

void purge_expired_undo(Store& store, int64_t now) {
  with_lock(store, [&](Connection& conn) {
    Transaction tx(conn);
    // Notes first: once their entries are gone they could never be found again.
    conn.prepare("DELETE FROM notes WHERE deleted=1 AND id IN(SELECT note_id FROM undo WHERE expires<=?)")
        .bind(1, now)
        .run();
    conn.prepare("DELETE FROM undo WHERE expires<=?").bind(1, now).run();
    tx.commit();
  });
  // Runs after the purge's lock is released, because with_lock is not re-entrant.
  collect_garbage(store);
}

void collect_garbage(Store& store) {
  with_lock(store, [&](Connection& conn) {
    // All names are read before any row is deleted, so no DELETE runs while the SELECT is still
    // stepping.
    std::vector<std::string> names;
    {
      auto stmt = conn.prepare("SELECT file FROM garbage");
      while (auto name = next_text_row(stmt)) names.push_back(std::move(*name));
    }
    for (const auto& name : names) {
      // A name that is not an image name is dropped from the list without touching any file.
      if (is_image_name(name)) {
        std::error_code ec;
        std::filesystem::remove(store.images_dir() / name, ec);
        // A file that is still there stays listed for a later sweep.
        if (ec && ec != std::errc::no_such_file_or_directory) continue;
      }
      conn.prepare("DELETE FROM garbage WHERE file=?").bind(1, name).run();
    }
  });
}

bool deletion_final(Store& store, int64_t id, int64_t now) {
  return with_lock(store, [&](Connection& conn) {
    // True when no row has the id, or when the row is deleted and has no unexpired delete entry;
    // an archived note counts as live here.
    auto stmt = conn.prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM notes WHERE id=?1 AND (deleted=0 OR EXISTS\n"
        "                (SELECT 1 FROM undo WHERE note_id=?1 AND kind='delete' AND expires>?2)))");
    stmt.bind(1, id).bind(2, now);
    expect_row(stmt);
    return stmt.boolean(0);
  });
}

}  // namespace velmora::store
