// Ops on notes, settings and sharing.
#include <chrono>
#include <exception>

#include "commands/args.hpp"
#include "commands/events.hpp"
#include "commands/facilities.hpp"
#include "commands/ops.hpp"
#include "commands/pending.hpp"
#include "commands/records.hpp"
#include "desktop/desktop.hpp"
#include "export/export.hpp"
#include "util/failure.hpp"

namespace velmora::commands::ops {

using nlohmann::json;

namespace {

// Measured with std::string::size(), so this is a byte count of the UTF-8 text and not a character
// count; a longer text fails before anything is stored.
constexpr size_t kVoiceDraftsMaxBytes = 400'000;
// The purge runs just after the undo window (3500 ms) has closed.
constexpr std::chrono::milliseconds kPurgeDelay{3501};

// The range is inclusive: 30 and 100 pass, while 29 and 101 throw.
void check_opacity_range(int32_t value) {
  if (value < 30 || value > 100) throw util::Failure("Ungültige Transparenz.");
}

// Removes the notes whose undo ran out, once the undo window has passed.
void purge_undo_later(main::App& app) {
  // The job captures app by reference and reads the store's clock when it runs, not at the time of
  // the change, so notes that expired in the meantime are purged as well; any exception is
  // swallowed.
  facilities(app).run_later(app, kPurgeDelay, [&app] {
    try {
      store::purge_expired_undo(*app.store, app.store->now());
    } catch (...) {
      // A failed purge is retried by the next one, or at start.
    }
  });
}

}  // namespace

// Only the first row whose id matches the pinned compose note and that is still a draft gets
// marked; if that note is not on this page, no row is marked.
Board board_page(main::App& app, store::Store& store, bool archived, const std::string& query, uint64_t offset,
                 uint64_t limit) {
  // The revision first: a change racing the query then shows as a newer revision.
  uint64_t revision = app.desk->notes_revision.load();
  auto page = store::list_notes(store, archived, query, offset, limit);
  if (auto pinned = desktop::pinned_compose_note(app)) {
    for (auto& row : page.rows) {
      if (row.id == *pinned && row.draft) {
        row.pinned = true;
        break;
      }
    }
  }
  return {std::move(page), revision};
}

Reply list(const Call& c) {
  // Defaults: the active board (not archived), an empty query, offset 0 and limit 64.
  bool archived = opt_flag(c.args, "archived");
  auto query = opt_text(c.args, "query").value_or("");
  auto offset = opt_count(c.args, "offset").value_or(0);
  auto limit = opt_count(c.args, "limit").value_or(64);
  auto board = board_page(c.app, c.store, archived, query, offset, limit);
  // The text path writes the same fields as board_value without building a json tree, for callers
  // that accept a large reply as text.
  if (c.want_text) return Reply::text(serialize_board(board.page, board.revision));
  return board_value(board.page, board.revision);
}

Reply note(const Call& c) { return serialize_note(store::load_note(c.store, arg_note_id(c.args))); }

Reply save(const Call& c) {
  // A save that carries a compose generation must match the current one, so a late save from a
  // draft that has already closed fails instead of writing.
  auto generation = arg_compose_generation(c.caller, c.args);
  if (generation && *generation != desktop::compose_generation(c.app)) {
    throw util::Failure("Der Entwurf wurde bereits geschlossen.");
  }
  auto edit = deserialize_edit(c.args);
  // The caller's View counts only for a note window or the current compose window.
  std::optional<int64_t> shown;
  // The caller's shown id counts only when it is a note window, or when the call carries a
  // generation and so comes from the current compose window.
  if (auto view = desktop::view_of(c.app, c.caller); view && (view->kind == "note" || generation)) shown = view->id;
  // Example: a note window showing note 7 that saves id 7 is owned, but if it saves id 8 it is
  // not; a compose save without an id (a new note) is owned too.
  bool owned = (shown && edit.id && *shown == *edit.id) || (generation && !edit.id);
  auto saved = store::save_note(c.store, edit, owned);
  // Ties the saved note id to this compose generation so the draft and the note stay linked.
  if (generation) desktop::bind_compose_note(c.app, *generation, saved.id);
  desktop::notify_notes_changed(c.app);
  json out = json::object();
  out["id"] = saved.id;
  out["revision"] = saved.revision;
  return out;
}

Reply undo(const Call& c) {
  auto token = arg_text(c.args, "token");
  // Undo is judged against the store's own clock, the same clock change_note and the purge use.
  store::undo(c.store, token, c.store.now());
  desktop::notify_notes_changed(c.app);
  return nullptr;
}

Reply change(const Call& c) {
  int64_t id = arg_note_id(c.args);
  auto kind = arg_text(c.args, "kind");
  // Only a non-negative integer counts as a generation; anything else is a plain change.
  auto generation = opt_count(c.args, "generation");
  if (generation) {
    // A generation is honoured only from the compose window and only while it is current; both
    // checks run before the note is changed.
    if (c.caller != "compose") throw util::Failure("Kein Eingabefenster.");
    if (*generation != desktop::compose_generation(c.app)) throw util::Failure("Der Entwurf wurde bereits geschlossen.");
  }
  auto token = store::change_note(c.store, id, kind, c.store.now());
  // A failed dismissal still fails the call, but only after the others have
  // heard of the change and the toast offers its undo: the note is changed
  // either way, and without the toast a delete could not be taken back.
  std::exception_ptr dismissal_failure;
  if (generation) {
    try {
      desktop::dismiss_compose(c.app, c.caller, *generation);
    } catch (const util::Failure&) {
      dismissal_failure = std::current_exception();
    }
  }

  // Only archiving tells the panel; a delete relies on notify_notes_changed below.
  if (kind == "archive") ignore_failure([&] { emit_to_panel(c.app, "archive-change"); });
  if (auto label = desktop::note_window_label(c.app, id)) {
    ignore_failure([&] { emit_removed_to_window(c.app, *label, id); });
  }
  // When compose itself made the change it already knows, so only another caller makes compose
  // hear that its note was removed.
  if (c.caller != "compose") {
    auto compose = desktop::view_of(c.app, "compose");
    if (compose && compose->id == id) ignore_failure([&] { emit_removed_to_compose(c.app, id); });
  }
  desktop::notify_notes_changed(c.app);
  // The default toast text depends on the kind, and the caller may override it with "message".
  auto message = opt_text(c.args, "message").value_or(kind == "archive" ? "Notiz verschoben" : "Notiz gelöscht");
  ignore_failure([&] { desktop::show_toast(c.app, message, token); });
  // Every change schedules its own purge, so a series of changes in a row is each followed by one.
  purge_undo_later(c.app);
  if (dismissal_failure) std::rethrow_exception(dismissal_failure);
  return nullptr;
}

Reply deletion_final(const Call& c) {
  int64_t id = arg_note_id(c.args);
  // The store's answer goes back unchanged as the reply.
  return store::deletion_final(c.store, id, c.store.now());
}

Reply unstage(const Call& c) {
  store::unstage_image(c.store, arg_text(c.args, "image"));
  return nullptr;
}

Reply voice_drafts(const Call& c) {
  if (c.caller != "compose") throw util::Failure("Kein Eingabefenster.");
  auto text = arg_text(c.args, "text");
  if (text.size() > kVoiceDraftsMaxBytes) throw util::Failure("Der Notiztext ist zu lang.");
  store::save_voice_drafts(c.store, text);
  desktop::notify_notes_changed(c.app);
  return nullptr;
}

Reply menu_note(const Call& c) {
  int64_t id = arg_note_id(c.args);
  return serialize_menu_note(store::load_menu_info(c.store, id, opt_flag(c.args, "share")));
}

Reply saved_height(const Call& c) {
  auto placement = store::load_placement(c.store, arg_note_id(c.args));
  // With no stored placement the reply is null rather than a height.
  return placement ? json(placement->restore_h) : json(nullptr);
}

Reply opacity(const Call& c) {
  int64_t id = arg_note_id(c.args);
  auto value = opt_small(c.args, "value");
  bool preview = opt_flag(c.args, "preview");
  // A real change stores the value, which may be null; a preview stores nothing and only
  // range-checks a value it was given. Either way the payload then reaches the note's window and,
  // if it shows this note, compose.
  if (!preview) {
    store::set_note_opacity(c.store, id, value);
  } else if (value) {
    check_opacity_range(*value);
  }
  json payload = json::object();
  payload["id"] = id;
  payload["preview"] = preview;
  payload["value"] = value ? json(*value) : json(nullptr);
  if (auto label = desktop::note_window_label(c.app, id)) {
    ignore_failure([&] { emit_note_opacity_to_window(c.app, *label, payload); });
  }
  auto compose = desktop::view_of(c.app, "compose");
  if (compose && compose->id == id) ignore_failure([&] { emit_note_opacity_to_compose(c.app, payload); });
  return nullptr;
}

Reply preview_opacity(const Call& c) {
  // The value is range-checked before the grip takes it and before it is broadcast, so an
  // out-of-range preview changes nothing.
  int32_t value = require_small(c.args, "value", "Wert fehlt.");
  check_opacity_range(value);
  facilities(c.app).set_grip_idle_opacity(value);
  emit_opacity_preview(c.app, value);
  return nullptr;
}

Reply setting(const Call& c) {
  auto key = arg_text(c.args, "key");
  // "language" arrives as text and is parsed into its number; every other key takes a small
  // integer directly.
  int32_t value = key == "language" ? parse_language(arg_text(c.args, "value"))
                                    : require_small(c.args, "value", "Wert fehlt.");
  auto& f = facilities(c.app);
  // A click on a scale and Ctrl+0 right after it come as two calls at once:
  // unordered, the windows kept the size of the scale stored first.
  auto one_at_a_time = desktop::take_setting(c.app);
  auto previous = store::load_settings(c.store);
  // Autostart is switched before the value is stored, so a failing enable throws and leaves the
  // setting unchanged. Values other than 0 and 1 reach neither call, and an overridden data folder
  // skips both.
  if (key == "autostart" && !f.data_dir_overridden()) {
    if (value == 1) f.enable_autostart();
    if (value == 0) f.disable_autostart();
  }
  store::set_setting(c.store, key, value);
  // From here on the value stays stored whatever fails.
  if (key == "opacity") f.set_grip_idle_opacity(value);
  // The scale is applied only when it differs from the stored one: storing 100 over 100 skips the
  // relayout.
  if (key == "scale" && value != previous.scale) desktop::apply_ui_scale(c.app, value);
  // Settings are read back after storing so the event and the tray use exactly the stored state,
  // including the locale.
  auto current = store::load_settings(c.store);
  if (key == "language") f.relabel_tray(current.locale);
  emit_settings_changed(c.app, current);
  return nullptr;
}

Reply settings(const Call& c) { return serialize_settings(store::load_settings(c.store)); }

Reply share(const Call& c) {
  int64_t id = arg_note_id(c.args);
  // The note is loaded before the action is checked, so an unknown id fails ahead of an unknown
  // action.
  auto loaded = store::load_note(c.store, id);
  auto action = arg_text(c.args, "action");
  static constexpr std::string_view kActions[] = {"txt",    "md",      "pdf",      "docx",    "qr",     "clip",
                                                  "mail",   "print",   "claude",   "chatgpt", "whatsapp", "windows"};
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    throw util::Failure("Unbekannte Freigabe.");
  }
  // Print opens a preview window in print mode, owned by the note's window if it has one,
  // otherwise by the caller.
  if (action == "print") {
    auto view = desktop::new_view("preview");
    view.id = loaded.id;
    view.mode = "print";
    view.owner = desktop::note_window_label(c.app, loaded.id).value_or(c.caller);
    desktop::open_view(c.app, std::move(view), true, false, 0);
    return nullptr;
  }
  // Without a sharing platform, a default-constructed one is used in its place.
  static export_::Platform unavailable;
  export_::Platform& platform = c.app.sharing ? *c.app.sharing : unavailable;
  const std::string note_window = desktop::note_window_label(c.app, loaded.id).value_or(c.caller);
  const std::string locale = store::load_settings(c.store).locale;
  return export_::share({c.store, platform, loaded, c.caller, note_window, locale}, action);
}

Reply print(const Call& c) {
  facilities(c.app).print_window(c.caller);
  return nullptr;
}

Reply voice(const Call& c) {
  // Dictation is accepted only from the compose window.
  if (c.caller != "compose") throw util::Failure("Das Diktat gehört in eine neue Notiz.");
  voice_request(c.app, arg_text(c.args, "action"));
  return nullptr;
}

Reply website(const Call& c) {
  // Any other window does not know this op.
  if (c.caller != "about") throw util::Failure("Unbekannte Aktion.");
  facilities(c.app).open_url("https://velmora.app/");
  return nullptr;
}

}  // namespace velmora::commands::ops
