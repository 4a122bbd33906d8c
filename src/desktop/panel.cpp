// The panel's visibility and the card hover preview driven from it.
#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

void set_panel_visible(main::App& app, bool show) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  if (!show) {
    // Without a window only the open mark is dropped. With one, the close goes through the native
    // layer as an explicit close (reason 2).
    if (!app.shell->has_window("panel")) detail::erase_from(d.open, "panel");
    else h.request_panel_close(2);
    return;
  }
  // Showing is refused while a full-screen window is on the primary monitor.
  if (h.fullscreen_on_primary()) return;
  h.dismiss_grip_hint();
  detail::insert_into(d.open, "panel");
  // Its page ended too often to load again at once: it does now, before the
  // spare note window's page (which waits for it), and shows once ready.
  if (app.shell->has_window("panel") && d.panel_page_gone.exchange(false)) app.shell->reload_page("panel");
  ensure_spare_reader_for_panel(app);
  if (!app.shell->has_window("panel")) {
    // No window and none being created: its creation failed before (at start,
    // say), and nothing else would ever make it again.
    if (!view_of(app, "panel")) open_view_task(app, "panel");
    return;
  }
  if (!detail::has_appeared(app, "panel")) {
    // Still shown while its page loads again: it stays (a closing slide
    // turns back), and shows its page once that is ready.
    if (app.shell->is_visible("panel")) h.queue_show_panel();
    return;
  }
  h.queue_webview_activity("panel", false);
  h.queue_show_panel();
  // Each show sends the current notes revision and the active note id, or null when there is none.
  nlohmann::json payload = {{"active", nullptr}, {"revision", d.notes_revision.load()}};
  if (auto a = active_note(app)) payload["active"] = *a;
  detail::emit_quiet(app, "panel", "appeared", payload.dump());
}

void request_panel_close_from_grip(main::App& app) {
  if (app.shell->has_window("panel")) hooks(app).request_panel_close(0);
}

bool panel_may_close(main::App& app) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  // The panel stays while pinned, during full screen on the primary, or while the cursor is over
  // the grip or panel. It also stays when it is not open, or while a menu or preview is open.
  if (d.panel_pin.load() || h.fullscreen_on_primary() || h.cursor_over_grip_or_panel()) return false;
  auto open = d.open.copy();
  if (!open.count("panel") || open.count("menu") || open.count("preview")) return false;
  auto views = d.views.copy();
  auto under = h.window_under_cursor();
  for (const auto& [label, v] : views) {
    bool editor = (label == "compose" && v.kind == "compose") || (v.kind == "note" && v.id);
    // Only open editors that are neither pinned nor on top count, and any one of them under the
    // cursor or in the foreground blocks the close.
    if (!editor || v.pinned || v.always_on_top || !open.count(label)) continue;
    if (under == label || h.is_foreground(label)) return false;
  }
  return true;
}

void hide_panel_now(main::App& app) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  // Returns at once when the panel was not open, so a second hide does nothing.
  if (!detail::erase_from(d.open, "panel")) return;
  {
    auto hv = d.hover.lock();
    hv->active = false;
    hv->panel_pick.reset();
  }
  auto views = d.views.copy();
  for (const auto& [label, v] : views) {
    // Unpinned note windows close as a selection change. A panel-owned compose receives the
    // compose generation in its close event, and a panel menu receives its popup generation.
    if (v.kind == "note" && v.id && !v.pinned && !v.always_on_top) {
      if (detail::erase_from(d.open, label)) detail::emit_quiet(app, label, "close-editor", "\"selection\"");
    } else if (label == "compose" && v.owner == "panel" && !v.pinned && !v.always_on_top &&
               detail::in_set(d.open, "compose")) {
      nlohmann::json payload = {{"sidebar", compose_generation(app)}};
      detail::emit_quiet(app, "compose", "close-editor", payload.dump());
    } else if (label == "menu" && v.owner == "panel") {
      detail::emit_quiet(app, "menu", "close-editor", write_popup_generation_text(v));
    }
  }
  bool had_active = false;
  {
    auto a = d.active.lock();
    had_active = a->has_value();
    a->reset();
  }
  if (had_active) emit_active_note(app);
  h.hide_window("panel");
  h.queue_webview_activity("panel", true);
  h.set_panel_window(false);
  // Every hide arms grip timer 6 for 1500 ms.
  h.grip_arm_timer(6, 1500);
}

void set_panel_pin(main::App& app, bool value) {
  desk(app).panel_pin.store(value);
  // Unpinning makes the grip check the hover again.
  if (!value) hooks(app).grip_recheck_hover();
}

void preview_card(main::App& app, std::optional<int64_t> id, uint64_t sequence) {
  Desk& d = desk(app);
  bool start = false;
  {
    auto h = d.hover.lock();
    start = id && sequence > h->last_sequence && !h->active;
  }
  // A fresh hover start with the cursor over the panel prepares a spare reader before the first
  // preview needs one.
  if (start && hooks(app).cursor_over_panel()) ensure_spare_reader_for_panel(app);
  std::optional<int64_t> from;
  std::optional<int64_t> to = id;
  uint64_t epoch = 0;
  {
    auto h = d.hover.lock();
    // Stale sequences are dropped: after 8, a late 7 returns here.
    if (sequence <= h->last_sequence) return;
    h->last_sequence = sequence;
    if (!h->active || h->hovered_card == id) return;
    from = h->hovered_card;
    h->hovered_card = id;
    if (h->busy) return;  // the running loop picks the new card up
    h->busy = true;
    epoch = h->epoch;
  }
  // Each pass shows one transition, then rereads the hover state under the lock. It ends when
  // hovering stopped, or when the card and epoch just shown are still current. Otherwise it moves
  // on from the card just shown to the newest one.
  for (;;) {
    std::optional<std::string> error;
    try {
      show_card_preview(app, from, to, epoch);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "internal error";
    }
    auto h = d.hover.lock();
    if (!h->active || (h->epoch == epoch && h->hovered_card == to)) {
      h->busy = false;
      // busy is cleared under the same lock as the final check, so no change is lost. The lock is
      // dropped before the error is rethrown.
      h.guard().unlock();
      if (error) throw util::Failure(*error);
      return;
    }
    from = to;
    to = h->hovered_card;
    epoch = h->epoch;
  }
}

void open_card_preview(main::App& app, View view, uint64_t sequence) {
  Desk& d = desk(app);
  const bool toggle = view.kind == "note" && view.mode == "toggle-pin";
  if (toggle) ensure_spare_reader_for_panel(app);
  std::optional<int64_t> previous;
  uint64_t epoch = 0;
  const std::optional<int64_t> opened = view.id;
  // Only a note window takes over the card's preview; compose opens beside it.
  const bool takes_preview = view.kind == "note";
  {
    auto h = d.hover.lock();
    if (sequence > h->last_sequence) {
      h->last_sequence = sequence;
      previous = h->hovered_card;
      // A toggle keeps its note as the hovered card; any other open clears it.
      h->hovered_card = toggle ? view.id : std::nullopt;
    }
    epoch = h->epoch;
  }
  std::optional<std::string> error;
  try {
    open_view(app, std::move(view), true, false, 0);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The previous preview closes unless this request opens that same note as a note window. An
  // error here replaces one from the open.
  if (previous && !(takes_preview && previous == opened)) {
    try {
      show_card_preview(app, previous, std::nullopt, epoch);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (error) throw util::Failure(*error);
}

void show_card_preview(main::App& app, std::optional<int64_t> previous, std::optional<int64_t> next, uint64_t epoch) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  if (previous) {
    if (auto label = note_window_label(app, *previous)) {
      // The same check is repeated under the present lock, because the card may be hovered again
      // in between.
      if (d.hover.lock()->hovered_card != previous) h.end_hover_raise(*label);
      bool was_open = false;
      bool ending = false;
      {
        auto present = detail::take_present(app);
        if (d.hover.lock()->hovered_card != previous) {
          auto v = view_of(app, *label);
          // Only a card preview that is neither under the cursor nor in the foreground is closed.
          if (v && detail::is_card_preview(*v) && !is_label_foreground(app, *label, h.window_under_cursor())) {
            was_open = detail::erase_from(d.open, *label);
            ending = true;
          }
        }
      }
      if (ending && was_open) {
        // Unlike the quiet sends elsewhere, a failed close here throws to the caller.
        detail::emit(app, *label, "close-editor", "\"selection\"");
        // Give the ending preview a moment to turn into a free reader that
        // the next preview can use.
        if (next && !note_window_label(app, *next) && !has_free_note_view(app)) wait_while_appeared(app, *label);
      }
    }
  }
  if (!next) return;
  View v = new_view("note");
  v.id = next;
  v.mode = "card-hover";
  v.owner = "panel";
  // The open is a hover request with the captured epoch, so open_view drops it if the hover has
  // moved on meanwhile.
  open_view(app, v, true, true, epoch);
}

void close_hover_preview(main::App& app) {
  Desk& d = desk(app);
  // Clearing active first stops pending hover opens and makes a running preview loop exit.
  d.hover.lock()->active = false;
  auto under = hooks(app).window_under_cursor();
  auto views = d.views.copy();
  for (const auto& [label, v] : views) {
    if (!detail::is_card_preview(v) || is_label_foreground(app, label, under)) continue;
    if (detail::erase_from(d.open, label)) detail::emit_quiet(app, label, "close-editor", "\"selection\"");
  }
}

bool is_label_foreground(main::App& app, const std::string& label, const std::optional<std::string>& under_cursor) {
  // A label without a window is never foreground.
  if (!app.shell->has_window(label)) return false;
  return under_cursor == label || hooks(app).is_foreground(label);
}

}  // namespace velmora::desktop
