// Closing windows: op "drop", recycling card previews, closing by label.
#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

namespace {

// Turns an ended card preview back into a free reader. False: close it instead.
bool recycle_preview(main::App& app, const std::string& label, const View& old) {
  // Every early false leaves the actual close to the caller; only a full pass through to the end
  // turns the window into a reader.
  Desk& d = desk(app);
  {
    auto h = d.hover.lock();
    // A preview whose card is still hovered in an active session is not recycled.
    if (h->active && h->hovered_card == old.id) return false;
  }
  {
    auto views = d.views.lock();
    // An existing free reader makes a second one unneeded, and a view owned by this label (one of
    // its popups) also blocks recycling.
    for (const auto& [l, v] : *views)
      if (is_free_note_view(v) || v.owner == label) return false;
  }
  View fresh = new_view("note");
  hooks(app).hide_window(label);
  hooks(app).set_layer(label, false);
  try {
    // A failure while placing the window falls back to closing it.
    if (saved_geometry(app, old)) apply_saved_geometry(app, label, fresh);
  } catch (...) {
    return false;
  }
  detail::erase_from(d.suspended, label);
  {
    auto views = d.views.lock();
    // Checked again under the same lock that stores fresh, because the lock was released while the
    // window was hidden and placed, and another thread may have added a free reader meanwhile.
    for (const auto& [l, v] : *views)
      if (is_free_note_view(v)) return false;
    (*views)[label] = fresh;
  }
  try {
    detail::emit_context(app, label, fresh);
  } catch (...) {
    return false;
  }
  detail::forget_appeared(app, label);
  return true;
}

}  // namespace

bool close_window(main::App& app, const std::string& caller, bool selection, std::optional<uint64_t> popup_generation,
                  std::optional<int64_t> expected_id) {
  Desk& d = desk(app);
  auto v = view_of(app, caller);
  // The present lock is taken only for the menu and for note windows. The view is then read again,
  // because it may have changed while waiting.
  std::unique_lock<RankedMutex> present;
  if (caller == "menu" || (v && v->kind == "note")) {
    present = detail::take_present(app);
    v = view_of(app, caller);  // it may have changed while we waited
  }
  // A window that now shows a different note makes the request stale: it answers true and closes
  // nothing. A stale popup generation answers false instead.
  if (expected_id && (!v || !v->id || *v->id != *expected_id)) return true;
  if (popup_generation && (!v || v->popup_generation != *popup_generation)) return false;
  const bool quitting = d.quitting.load();
  bool close = true;
  // A close that is not a selection adds the note to the active hover session's excluded set.
  if (!selection) {
    if (v && v->kind == "note" && v->id) {
      auto h = d.hover.lock();
      if (h->active) h->excluded.insert(*v->id);
    }
  } else {
    // Outside quitting, a pinned or always-on-top window is marked open and kept, and one already
    // marked open stays. While quitting, both cases close.
    if (!quitting) {
      if (v && (v->pinned || v->always_on_top)) {
        detail::insert_into(d.open, caller);
        return false;
      }
      if (detail::in_set(d.open, caller)) return false;
    }
    std::optional<int64_t> pick = d.hover.lock()->panel_pick;
    // When the panel's pick is the active note and this window shows another note, the foreground
    // is handed to the panel before the close.
    if (pick && pick == active_note(app) && v && v->kind == "note" && v->id != pick)
      hooks(app).pass_foreground(caller, "panel");
    // A card preview that can be recycled stays as a free reader, and the call still answers true.
    if (!quitting && v && detail::is_card_preview(*v) && recycle_preview(app, caller, *v)) close = false;
  }
  if (close) {
    close_window_by_label(app, caller, quitting);
    exit_when_editors_closed(app);
  }
  return true;
}

void close_window_by_label(main::App& app, const std::string& label, bool keep_pin) {
  Desk& d = desk(app);
  if (label == "panel") {
    set_panel_visible(app, false);
    return;
  }
  // Closing an ordinary window first closes any menu or preview it owns. keep_pin is true for
  // those, and popup labels skip this branch, so the recursion goes one level deep.
  if (label != "toast" && label != "preview" && label != "menu") {
    for (const char* popup : {"menu", "preview"}) {
      auto pv = view_of(app, popup);
      if (pv && pv->owner == label) close_window_by_label(app, popup, true);
    }
  }
  std::optional<View> removed;
  {
    auto views = d.views.lock();
    auto it = views->find(label);
    // The view is removed under the lock. Later cleanup, store writes and shell calls run after
    // the lock is released.
    if (it != views->end()) {
      removed = std::move(it->second);
      views->erase(it);
    }
  }
  detail::erase_from(d.suspended, label);
  detail::forget_appeared(app, label);
  detail::forget_page_ends(app, label);
  detail::erase_from(d.open, label);
  if (removed) {
    hooks(app).report_window_ready(removed->kind, removed->id);
    if (removed->kind == "note" && removed->id) {
      // Unless the pin is kept, a pinned note is unpinned in the store when its window closes.
      // Store failures are swallowed so the window still closes.
      if (!keep_pin && removed->pinned) {
        try {
          records(app).set_pinned(*removed->id, false);
          notify_notes_changed(app);
        } catch (...) {
        }
      }
      clear_active_note(app, removed->id);
    }
    if (label == "compose") hooks(app).voice_cancel();
  }
  lock_check::outside_call("destroy_window");
  if (app.shell->has_window(label)) app.shell->destroy_window(label);
  // Arms the grip timer only when a note window closed outside quitting while the panel is open.
  if (removed && removed->kind == "note" && removed->id && !d.quitting.load() && detail::in_set(d.open, "panel"))
    hooks(app).grip_arm_timer(5, 120);
}

namespace {

// The checks shared by the menu's "park-window" and "remove-window". Answers
// the owner's label and View, or none for a stale generation.
std::optional<std::pair<std::string, View>> menu_owner(main::App& app, const std::string& caller,
                                                       std::optional<uint64_t> generation) {
  // Throws for a caller that is not the menu, a closed menu, an owner that is gone, or an owner
  // showing another note. Only a stale generation returns none, which both callers treat as a
  // silent no-op.
  if (caller != "menu") throw util::Failure("Kein Menü.");
  auto menu = view_of(app, caller);
  if (!menu) throw util::Failure("Menü geschlossen.");
  if (generation && *generation != menu->popup_generation) return std::nullopt;
  auto owner = view_of(app, menu->owner);
  if (!owner) throw util::Failure("Fenster geschlossen.");
  if (owner->kind != "note" || owner->id != menu->id) throw util::Failure("Notiz nicht verfügbar.");
  return std::make_pair(menu->owner, *owner);
}

}  // namespace

void park_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation) {
  auto owner = menu_owner(app, caller, popup_generation);
  // An always-on-top owner is left open. Otherwise the owner page is asked to close itself through
  // "close-editor".
  if (!owner || owner->second.always_on_top) return;
  detail::emit(app, owner->first, "close-editor", "\"desktop\"");
}

void remove_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation) {
  auto owner = menu_owner(app, caller, popup_generation);
  if (!owner) return;
  // The placement is hidden in the store before the page is told, so a store failure throws and no
  // event is sent.
  if (!owner->second.id) throw util::Failure("Notiz fehlt.");
  records(app).hide_placement(*owner->second.id);
  detail::emit(app, owner->first, "close-editor", "\"remove\"");
}

}  // namespace velmora::desktop
