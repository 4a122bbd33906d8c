#pragma once
// The notes store: every piece of persistent state in one SQLite database
// (`notes.db`) inside the data folder, and the notes' image files in `images`
// beside it.
//
// Offers:
//   - opening: store::open / store::open_at, the start-up reads, store::now_ms
//   - the lock: store::lock, store::with_lock (one connection, one mutex; an
//     unexpected failure while the lock is held poisons it for good)
//   - notes: save, load, flags, pin, opacity, menu facts, dictated drafts
//   - the note list and full-text search, display titles
//   - archive, delete, undo, purge and the garbage sweep of image files
//   - images: import (stage), names and paths, unstage, the image scheme's answers
//   - settings, window layouts (Geometry as compact JSON) and note placements
//
// Every failure is a util::Failure carrying the text the user sees. Ordinary
// refusals and database errors leave the store usable.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/shell.hpp"
#include "util/failure.hpp"

namespace velmora::store {

// ---------------------------------------------------------------- records

// One image of a note; also the answer of staging an image.
struct Attachment {
  std::string id;  // version 4 UUID, lower-case hyphenated
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Attachment&) const = default;
};

// A live note as an editor needs it.
struct Note {
  int64_t id = 0;
  std::string title;
  std::string body;
  std::string source;  // "typed" or "voice"
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool archived = false;
  bool draft = false;
  bool pinned = false;
  std::optional<uint8_t> opacity;  // none: the global setting
  int64_t revision = 0;
  bool always_on_top = false;
  std::optional<int32_t> restore_height;
  std::vector<Attachment> images;  // in display order
};

struct NoteFlags {
  bool draft = false;
  bool pinned = false;
  bool always_on_top = false;
};

struct NoteMenuInfo {
  int64_t id = 0;
  bool draft = false;
  bool archived = false;
  bool always_on_top = false;
  std::optional<uint8_t> opacity;
  bool has_text = false;
  bool has_images = false;
};

// The argument of a save.
struct Edit {
  std::optional<int64_t> id;  // none: a new note
  std::string title;
  std::string body;
  bool draft = false;
  std::string source;
  std::vector<std::string> images;  // attachment ids in display order
  int64_t revision = 0;             // the revision the editor last saw
  bool initial_always_on_top = false;
};

// The answer of a save.
struct SavedNote {
  int64_t id = 0;
  int64_t revision = 0;
  bool operator==(const SavedNote&) const = default;
};

// One card of the note list.
struct NoteListItem {
  int64_t id = 0;
  std::string title;                    // display title
  std::optional<int64_t> image_title_at;
  std::string body;                     // first line of the 180-character excerpt
  int64_t updated_at = 0;
  bool draft = false;
  bool pinned = false;
  bool voice = false;
  std::optional<std::string> thumb;     // id of the first attachment
  int64_t count = 0;                    // number of attachments
  bool operator==(const NoteListItem&) const = default;
};

struct NotePage {
  std::vector<NoteListItem> rows;
  std::array<int64_t, 2> counts{};  // [pin board, archive]
  bool has_more = false;
  bool operator==(const NotePage&) const = default;
};

// One row of the table `undo`.
struct UndoEntry {
  std::string token;
  int64_t note_id = 0;
  std::string kind;  // "archive" or "delete"
  bool previous = false;
  int64_t expires = 0;
};

struct Settings {
  int32_t language = 0;  // 0 system, 1 en, 2 de, 3 fr, 4 it
  std::string locale;    // "en", "de", "fr" or "it"
  bool autostart = true;
  int32_t scale = 0;
  int32_t opacity = 50;
  int32_t panel_opacity = 100;
  bool operator==(const Settings&) const = default;
};

// A saved window placement.
struct Geometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t restore_h = 0;
  bool collapsed = false;
  bool operator==(const Geometry&) const = default;
};

// ---------------------------------------------------------------- the store

class Connection;  // the SQLite connection with its statement cache (store/sqlite.hpp)
class Statement;
class Store;
class Guard;
Guard lock(Store& store);

// What tests and tools may replace; the program uses the defaults.
struct Options {
  std::function<int64_t()> clock;                // default: now_ms
  std::function<std::string()> system_language;  // default: from LC_ALL, LC_MESSAGES, LANG
};

// The application state: the data folder and the one connection behind one mutex.
class Store {
 public:
  Store(std::filesystem::path data_dir, std::unique_ptr<Connection> conn, Options options);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path images_dir() const { return data_dir_ / "images"; }
  // The store's clock (now_ms unless a test replaced it).
  int64_t now() const;
  // The system interface language as a locale name ("de_CH", "fr-CA", ...).
  std::string system_language() const;

  // Marks the lock as poisoned: every later store::lock fails.
  void poison() noexcept;
  bool poisoned() const noexcept;

  // The note list's two counts as last read, with the database's state they
  // belong to: the rows this connection has written and SQLite's data version
  // (which moves when another connection commits). Used under the lock only.
  struct ListCounts {
    int64_t total_changes = -1;
    int64_t data_version = -1;
    std::array<int64_t, 2> counts{};
  };
  ListCounts& list_counts() { return list_counts_; }

 private:
  friend class Guard;
  friend Guard lock(Store& store);
  std::filesystem::path data_dir_;
  std::unique_ptr<Connection> conn_;
  Options options_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  ListCounts list_counts_;
};

// Exclusive access to the connection while it lives.
class Guard {
 public:
  Guard(Guard&&) noexcept = default;
  Connection& conn() { return *store_->conn_; }
  Store& store() { return *store_; }

 private:
  friend Guard lock(Store& store);
  Guard(Store& store, std::unique_lock<std::mutex> held) : store_(&store), held_(std::move(held)) {}
  Store* store_;
  std::unique_lock<std::mutex> held_;
};

// Takes the store's lock, or fails with "Datenbank vorübergehend nicht verfügbar."
// when an earlier operation ended abnormally while holding it. Not re-entrant.
Guard lock(Store& store);

// Runs fn(Connection&) under the lock. A util::Failure passes through and leaves
// the store usable; any other exception poisons the lock before it passes on.
template <class F>
auto with_lock(Store& store, F&& fn) -> std::invoke_result_t<F, Connection&> {
  Guard guard = lock(store);
  try {
    return std::forward<F>(fn)(guard.conn());
  } catch (const util::Failure&) {
    throw;
  } catch (...) {
    store.poison();
    throw;
  }
}

// Milliseconds since 1970-01-01 00:00 UTC: the one clock of the application.
int64_t now_ms();

// The data folder: VELMORA_DATA_DIR as is; else "velmora" inside APPDATA, else
// inside XDG_DATA_HOME, else inside ~/.local/share; "APPDATA fehlt" when none.
// `env` looks a variable up (nullptr: unset).
std::filesystem::path data_dir_from_env(const std::function<const char*(const char*)>& env);

// Opens the store in the data folder of the environment and runs the start-up
// clean-ups. Called once at start.
std::unique_ptr<Store> open();
// The same on a given data folder (tests, tools).
std::unique_ptr<Store> open_at(const std::filesystem::path& data_dir, Options options = {});

// Start-up reads.
std::vector<int64_t> pinned_note_ids(Store& store);  // live pinned notes, ascending
bool grip_hint_due(Store& store);

// ---------------------------------------------------------------- notes

// Autosave of an editor: revision check, text limits, attachments. `owned`:
// the calling window owns the note.
SavedNote save_note(Store& store, const Edit& edit, bool owned);
// A live note, or the no-row failure.
Note load_note(Store& store, int64_t id);
NoteFlags note_flags(Store& store, int64_t id);
bool note_exists(Store& store, int64_t id);
void set_pinned(Store& store, int64_t id, bool pinned);
void set_note_opacity(Store& store, int64_t id, std::optional<int32_t> opacity);
NoteMenuInfo load_menu_info(Store& store, int64_t id, bool for_share);
// Dictated text as draft notes of at most 100000 characters each.
void save_voice_drafts(Store& store, std::string_view text);
// True when the text holds a character notes may not contain.
bool find_disallowed_char(std::string_view text);

// Always-on-top rows of the window manager's note-foreground operation: a
// live note is added to or removed from the set, in one hold of the lock;
// any other id fails with "Notiz nicht verfügbar.".
void set_always_on_top(Store& store, int64_t id, bool on_top);

// The failure of the database layer when a query that needs a row finds none.
inline constexpr const char* kNoRow = "Query returned no rows";

// ---------------------------------------------------------------- list and search

NotePage list_notes(Store& store, bool archived, std::string_view query, uint64_t offset, uint64_t limit);
// The row step of the page statement: its columns 0 to 9 as one card.
NoteListItem next_list_row(Statement& stmt);

// Walks a search text and yields FTS5 prefix terms ("piece"*); at most 24.
struct SearchTerms {
  std::string_view rest;
  int yielded = 0;
};
std::optional<std::string> next_search_term(SearchTerms& terms);

// The title a card, an export or a share shows for a note.
std::string display_title(std::string_view title, std::string_view body, bool has_images, int64_t created_at);

// ---------------------------------------------------------------- archive, delete, undo

inline constexpr int64_t kUndoMillis = 3500;

// "archive" toggles the archive state, "delete" soft-deletes; both unpin. Returns the undo token.
std::string change_note(Store& store, int64_t id, std::string_view kind, int64_t now);
// Reverses a pending change; returns the note id.
int64_t undo(Store& store, std::string_view token, int64_t now);
// Removes expired deleted notes for good, then expired entries, then sweeps.
void purge_expired_undo(Store& store, int64_t now);
// Deletes the image files named in `garbage`.
void collect_garbage(Store& store);
// True when the note is neither live nor restorable.
bool deletion_final(Store& store, int64_t id, int64_t now);

// ---------------------------------------------------------------- images

// Checks, decodes and stores pasted image bytes as a staged attachment.
Attachment import_image(Store& store, std::string_view bytes);
// "<uuid>.png" or "<uuid>_thumb.webp" with a canonical lower-case UUID.
bool is_image_name(std::string_view name);
// The path of a file in `images`, or "Ungültiger Bildname.".
std::filesystem::path image_path(const Store& store, std::string_view name);
// Drops a staged image (an attached one is left alone) and sweeps its files.
void unstage_image(Store& store, std::string_view id);
// The image scheme's answer for a request path.
shell::SchemeResponse image_response(const Store& store, std::string_view path);

// ---------------------------------------------------------------- settings and placements

void set_setting(Store& store, std::string_view key, int32_t value);
Settings load_settings(Store& store);
void mark_grip_hint_seen(Store& store);
// "de", "fr" or "it" from a locale name's language, else "en".
std::string locale_code(std::string_view locale_name);
// The desktop's language name from LC_ALL, LC_MESSAGES or LANG (the first set).
std::string system_language_from_env();

// Geometry as stored: compact JSON in fixed key order; reading is lenient in order.
std::string geometry_to_json(const Geometry& g);
Geometry geometry_from_json(std::string_view text);

// On a held connection (inside store::with_lock).
std::optional<Geometry> load_window_layout(Connection& conn, std::string_view label);
void write_placement(Connection& conn, int64_t id, const Geometry& g);

std::optional<Geometry> load_placement(Store& store, int64_t id);
void save_placement(Store& store, int64_t id, const Geometry& g);
void hide_placement(Store& store, int64_t id);

// The window manager's statements on layouts and placements.
void save_window_layout(Store& store, std::string_view label, const Geometry& g);
void reset_window_layout(Store& store, std::string_view label);
void reset_placement(Store& store, int64_t id);

}  // namespace velmora::store
