// Ops on windows: most hand their arguments to one window-manager function.
#include "commands/args.hpp"
#include "commands/events.hpp"
#include "commands/facilities.hpp"
#include "commands/ops.hpp"
#include "commands/records.hpp"
#include "desktop/desktop.hpp"
#include "shell/shell.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::commands::ops {

using nlohmann::json;

namespace {

// Throws the given sentence whenever the caller's label differs from the one expected.
void require_label(const Call& c, const char* label, const char* sentence) {
  if (c.caller != label) throw util::Failure(sentence);
}

}  // namespace

Reply open(const Call& c) {
  auto view = desktop::deserialize_view(c.args);
  desktop::open_from_page(c.app, c.caller, std::move(view), arg_hover_sequence(c.caller, c.args));
  return nullptr;
}

Reply follow(const Call& c) {
  // The window check runs before the label check, so a closed window reports that even when it is
  // the menu.
  if (!desktop::view_of(c.app, c.caller)) throw util::Failure("Fenster geschlossen.");
  require_label(c, "menu", "Kein Menü.");
  desktop::follow_view(c.app, c.caller, desktop::deserialize_view(c.args));
  return nullptr;
}

Reply park(const Call& c) {
  desktop::park_window(c.app, c.caller);
  return nullptr;
}

Reply park_window(const Call& c) {
  require_label(c, "menu", "Kein Menü.");
  desktop::park_owner_window(c.app, c.caller, opt_count(c.args, "popupGeneration"));
  return nullptr;
}

Reply remove_window(const Call& c) {
  require_label(c, "menu", "Kein Menü.");
  desktop::remove_owner_window(c.app, c.caller, opt_count(c.args, "popupGeneration"));
  return nullptr;
}

Reply drop(const Call& c) {
  return desktop::close_window(c.app, c.caller, opt_flag(c.args, "selection"), opt_count(c.args, "popupGeneration"),
                               opt_i64(c.args, "expectedId"));
}

Reply ready(const Call& c) {
  desktop::window_ready(c.app, c.caller, opt_i64(c.args, "id"));
  return nullptr;
}

Reply context(const Call& c) {
  // Preload is honoured only from the panel; any other caller's flag is ignored.
  bool preload = c.caller == "panel" && opt_flag(c.args, "preload");
  json out = json::object();
  // Everything a page needs at start comes in one reply: its view, the settings, the panel pin,
  // the active note, the compose generation and fixed text limits of 200 title and 100000 body
  // characters.
  out["view"] = desktop::view_to_json(desktop::view_of(c.app, c.caller));
  out["settings"] = serialize_settings(store::load_settings(c.store));
  out["panelPin"] = c.app.desk->panel_pin.load();
  auto active = desktop::active_note(c.app);
  out["active"] = active ? json(*active) : json(nullptr);
  out["composeGeneration"] = desktop::compose_generation(c.app);
  out["limits"] = json{{"title", 200}, {"body", 100000}};
  if (preload) {
    // The preloaded board matches a default "list" call: active notes, no query, offset 0 and
    // limit 64.
    auto board = board_page(c.app, c.store, false, "", 0, 64);
    out["board"] = board_value(board.page, board.revision);
  }
  return out;
}

Reply panel(const Call& c) {
  desktop::set_panel_visible(c.app, opt_flag(c.args, "show"));
  return nullptr;
}

Reply panel_pin(const Call& c) {
  desktop::set_panel_pin(c.app, opt_flag(c.args, "value"));
  return nullptr;
}

Reply panel_pointer(const Call& c) {
  desktop::hooks(c.app).grip_recheck_hover();
  return nullptr;
}

Reply panel_hover_point(const Call& c) {
  require_label(c, "panel", "Keine Pinwand.");
  return serialize_hover_point(facilities(c.app).cursor_in_window(c.caller));
}

Reply preview_card(const Call& c) {
  require_label(c, "panel", "Keine Pinwand.");
  auto id = opt_i64(c.args, "id");
  // The sequence is required while the id may be absent.
  auto sequence = require_number(opt_count(c.args, "sequence"), "Vorschaunummer fehlt.");
  desktop::preview_card(c.app, id, sequence);
  return nullptr;
}

Reply reset(const Call& c) {
  std::string target = c.caller;
  // From the menu, the reset targets the window that owns the menu; if no menu view exists, it
  // fails.
  if (c.caller == "menu") {
    auto menu = desktop::view_of(c.app, "menu");
    if (!menu) throw util::Failure("Menü geschlossen.");
    target = menu->owner;
  }
  // A target without a window answers null without resetting anything.
  if (!c.app.shell->has_window(target)) return nullptr;
  desktop::reset_layout(c.app, target);
  return nullptr;
}

Reply height(const Call& c) {
  int32_t h = require_small(c.args, "height", "Höhe fehlt.");
  desktop::set_window_height(c.app, c.caller, h, opt_small(c.args, "restore"));
  return nullptr;
}

Reply geometry(const Call& c) {
  desktop::save_layout(c.app, c.caller, opt_small(c.args, "restore"));
  return nullptr;
}

Reply display_layout(const Call& c) {
  desktop::relayout_displays(c.app);
  return nullptr;
}

Reply cursor(const Call& c) {
  auto p = c.app.shell->cursor();
  return serialize_cursor(p.x, p.y);
}

Reply notice(const Call& c) {
  auto message = arg_text(c.args, "message");
  ignore_failure([&] { desktop::show_toast(c.app, message, std::nullopt); });
  return nullptr;
}

Reply outside(const Call& c) {
  // The target defaults to the caller and the time to now, both of which the page may override.
  auto target = opt_text(c.args, "target").value_or(c.caller);
  auto at = opt_i64(c.args, "at").value_or(desktop::now_ms(c.app));
  // The grip hint is dismissed before the broadcast, and a failing broadcast does not fail the op.
  desktop::hooks(c.app).dismiss_grip_hint();
  json payload = json::object();
  payload["at"] = at;
  payload["target"] = target;
  ignore_failure([&] { emit_outside(c.app, payload); });
  return nullptr;
}

Reply compose_next(const Call& c) {
  require_label(c, "compose", "Kein Eingabefenster.");
  auto generation = arg_generation(c.args);
  // The reply is the next compose view as JSON.
  return desktop::view_to_json(desktop::compose_next(c.app, c.caller, generation));
}

Reply compose_present(const Call& c) {
  auto generation = arg_generation(c.args);
  desktop::present_compose(c.app, c.caller, generation, desktop::deserialize_view(c.args));
  return nullptr;
}

Reply compose_dismiss(const Call& c) {
  auto generation = arg_generation(c.args);
  auto message = opt_text(c.args, "notice");
  // A toast appears only when the dismissal actually happened and the caller passed a notice.
  bool dismissed = desktop::dismiss_compose(c.app, c.caller, generation);
  if (dismissed && message) ignore_failure([&] { desktop::show_toast(c.app, *message, std::nullopt); });
  return nullptr;
}

Reply compose_pin(const Call& c) {
  desktop::set_compose_pinned(c.app, opt_flag(c.args, "value"));
  return nullptr;
}

Reply note_foreground(const Call& c) {
  bool value = require_bool(c.args, "value");
  std::optional<uint64_t> generation;
  // Only the compose window must send a generation; other callers pass none.
  if (c.caller == "compose") generation = arg_generation(c.args);
  desktop::set_note_foreground(c.app, opt_i64(c.args, "id"), generation, value);
  return nullptr;
}

Reply shutdown(const Call& c) {
  desktop::shutdown(c.app);
  return nullptr;
}

Reply cancel_quit(const Call& c) {
  desktop::cancel_quit(c.app);
  return nullptr;
}

}  // namespace velmora::commands::ops
