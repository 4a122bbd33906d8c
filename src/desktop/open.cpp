// Opening, re-targeting and showing windows: the one road for every request.
#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

namespace {

// Kinds that have one window each, labelled with the kind itself; notes get reader labels instead.
bool fixed_label(const std::string& kind) {
  return kind == "panel" || kind == "compose" || kind == "menu" || kind == "preview" || kind == "toast" ||
         kind == "settings" || kind == "about";
}

// The plain-open bookkeeping of the active note and the panel pick. Answers
// true when the request toggled an open window of the same note off.
bool select_note(main::App& app, const View& v) {
  Desk& d = desk(app);
  const int64_t id = *v.id;
  std::optional<uint32_t> tick = hooks(app).last_input_tick();  // read before the mutex: it may hop threads
  std::optional<ActiveNote> previous;
  {
    auto a = d.active.lock();
    previous = *a;
    *a = ActiveNote{tick, id};
  }
  std::optional<int64_t> previous_pick;
  if (v.owner == "panel") {
    auto h = d.hover.lock();
    previous_pick = h->panel_pick;
    h->panel_pick = id;
  }
  std::optional<int64_t> close_id;
  // A previous active note wins over the previous pick, and the pick counts only when it names
  // another note. Example: with no active note, pick 7 and request 9, the window of note 7 closes.
  if (previous) close_id = previous->id;
  else if (previous_pick && *previous_pick != id) close_id = previous_pick;
  if (close_id) {
    if (auto label = note_window_label(app, *close_id)) {
      auto shown = view_of(app, *label);
      if (shown && shown->id != id) {
        detail::erase_from(d.open, *label);
        detail::emit_quiet(app, *label, "close-editor", "\"selection\"");
      } else if (shown) {
        std::optional<int64_t> appeared;
        {
          auto a = d.appeared.lock();
          auto it = a->find(*label);
          if (it != a->end()) appeared = it->second;
        }
        // The request toggles the window off only if the window appeared no later than the request
        // was made (or the request has no time) and is visible now.
        bool visible = appeared && (!v.requested_at || *v.requested_at >= *appeared) && app.shell->is_visible(*label);
        if (visible) {
          detail::erase_from(d.open, *label);
          detail::emit_quiet(app, *label, "close-editor", "\"selection\"");
          {
            auto h = d.hover.lock();
            // Hover previews skip excluded notes, so the note just toggled off is not reopened by
            // hovering.
            h->excluded.insert(id);
            if (h->panel_pick == id) h->panel_pick.reset();
          }
          {
            auto a = d.active.lock();
            a->reset();
          }
          emit_active_note(app);
          return true;
        }
      }
    }
  }
  emit_active_note(app);
  return false;
}

}  // namespace

std::optional<std::string> reuse_free_note_slot(main::App& app, const View& request) {
  auto views = desk(app).views.lock();
  // Rewrites the first free note view in place under the views lock, so its window is reused
  // instead of a new one being created.
  for (auto& [label, v] : *views) {
    if (is_free_note_view(v)) {
      v = request;
      return label;
    }
  }
  return std::nullopt;
}

void open_view(main::App& app, View v, bool show, bool hover, uint64_t epoch) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  if (d.quitting.load()) return;
  // Requests are dropped silently while quitting. While a full-screen window is on the primary
  // monitor, shown requests are dropped too, except restores.
  if (show && v.mode != "restore" && h.fullscreen_on_primary()) return;
  std::string label;
  const bool note = v.kind == "note";
  if (note) {
    if (!v.id || *v.id <= 0) throw util::Failure("Notiz fehlt.");
  } else if (fixed_label(v.kind)) {
    label = v.kind;
  } else {
    throw util::Failure("Unbekanntes Fenster.");
  }
  const bool toggle_pin = note && v.owner == "panel" && v.mode == "toggle-pin";
  std::unique_lock<RankedMutex> present;
  // The present lock is skipped only for an existing compose window, whose path just queues and
  // emits.
  if (!(label == "compose" && app.shell->has_window("compose"))) present = detail::take_present(app);

  if (v.kind == "menu") {
    // Each menu gets a fresh generation, one above the counter's old value.
    v.popup_generation = d.popup_generation.fetch_add(1) + 1;
    if (!v.requested_at) v.requested_at = now_ms(app);
  }
  if (note && hover) {
    {
      auto hv = d.hover.lock();
      // A hover open continues only if hovering is active, the epoch is unchanged, the note is not
      // excluded and it is still the hovered card. Otherwise the request was overtaken and returns
      // quietly.
      if (!(hv->active && hv->epoch == epoch && !hv->excluded.count(*v.id) && hv->hovered_card == v.id)) return;
    }
    lock_check::outside_call("store");
    if (!records(app).note_exists(*v.id)) return;
    // An already open window of the note is raised instead of opened, and only after it has
    // appeared and is off the full-screen monitor.
    if (auto existing = note_window_label(app, *v.id); existing && detail::in_set(d.open, *existing)) {
      if (detail::has_appeared(app, *existing) && window_not_on_fullscreen_monitor(app, existing)) {
        auto shown = view_of(app, *existing);
        h.hover_raise(*existing, shown && shown->always_on_top);
      }
      return;
    }
  }
  if (note) {
    lock_check::outside_call("store");
    NoteFlags flags = records(app).note_flags(*v.id);
    v.always_on_top = flags.always_on_top;
    if (flags.draft && v.mode != "card-hover") {
      v.kind = "compose";
      // The lock is released before recursing, because the nested open_view takes it again and a
      // second take on one thread would be reported.
      if (present.owns_lock()) present.unlock();
      open_view(app, std::move(v), show, false, 0);
      return;
    }
    if (toggle_pin) {
      v.mode = "card-hover";
      v.pinned = !flags.pinned;
    } else {
      v.pinned = v.pinned || flags.pinned;
    }
    // Changed pin state is stored and announced; toggle-pin on a pinned note stores pinned as
    // false.
    if (v.pinned != flags.pinned) {
      records(app).set_pinned(*v.id, v.pinned);
      notify_notes_changed(app);
    }
  }
  if (label == "compose") {
    if (show && !d.quitting.load()) {
      auto q = d.compose.lock();
      // The request is queued for the compose page to take, while the window itself keeps a plain
      // compose view.
      q->requests.push_back(v);
    }
    v = new_view("compose");
  }
  std::optional<std::string> existing;
  if (note) {
    existing = note_window_label(app, *v.id);
    label = existing ? *existing : "reader-" + std::to_string(d.next_reader.fetch_add(1));
    if (!hover) {
      // Pinned or on-top notes never become the active note or the panel pick. Other opens go
      // through select_note, which may end the request by toggling the window off.
      if (v.pinned || v.always_on_top || toggle_pin) {
        {
          auto hv = d.hover.lock();
          if (hv->panel_pick == v.id) hv->panel_pick.reset();
        }
        clear_active_note(app, v.id);
      } else if (select_note(app, v)) {
        return;
      }
    }
    // An unpinned note without a position reuses a free reader. Its appeared mark is cleared so it
    // presents itself once ready, and its web view is resumed.
    if (!existing && !v.pinned && !v.at) {
      if (auto slot = reuse_free_note_slot(app, v)) {
        detail::insert_into(d.open, *slot);
        detail::forget_appeared(app, *slot);
        h.queue_webview_activity(*slot, false);
        detail::emit_context(app, *slot, v);
        return;
      }
    }
  }
  if (label == "compose" && app.shell->has_window("compose")) {
    if (!show) return;
    h.queue_webview_activity("compose", false);
    detail::emit(app, "compose", "compose-request", "null");
    return;
  }
  // A compose window that vanished after the check above is created under
  // the present lock like any other non-note window.
  if (!present.owns_lock() && !note) present = detail::take_present(app);
  if (show) detail::insert_into(d.open, label);
  if (app.shell->has_window(label)) {
    detail::store_view(app, label, v);
    if (note && v.at && detail::has_appeared(app, label)) place_window(app, label, v, false);
    if (v.kind == "menu" || v.kind == "toast" || v.kind == "preview") apply_saved_geometry(app, label, v);
    detail::emit_context(app, label, v);
    if (!show) return;
    // A note window that has not appeared yet is left to present itself when ready.
    if (note && !detail::has_appeared(app, label)) return;
    present_window(app, label, v);
    return;
  }
  detail::store_view(app, label, v);
  if (note && existing) return;  // still being created; it presents itself when ready
  // Note windows are created without the present lock held.
  if (note && present.owns_lock()) present.unlock();
  try {
    create_window(app, label, v);
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (label == "panel") {
      // Closing the panel by label only hides it; undo its bookkeeping here
      // so that a later request can create it again.
      d.views.lock()->erase(label);
      detail::erase_from(d.open, label);
      detail::forget_appeared(app, label);
    } else {
      // Other kinds are closed with their bookkeeping before the original message is rethrown.
      close_window_by_label(app, label, true);
    }
    throw util::Failure(text);
  }
  // If the view was removed while the window was being created, the new window is destroyed, and a
  // failure to destroy it is ignored.
  if (note && !view_of(app, label)) {
    try {
      app.shell->destroy_window(label);
    } catch (...) {
    }
  }
}

void open_view_task(main::App& app, const std::string& label) {
  main::App* a = &app;
  detail::spawn(app, [a, label] {
    try {
      open_view(*a, new_view(label), true, false, 0);
    } catch (const std::exception& e) {
      // Failures of the pooled open become toasts instead of reaching a caller.
      show_toast(*a, e.what(), std::nullopt);
    }
  });
}

void open_from_page(main::App& app, const std::string& caller, View view, std::optional<uint64_t> hover_sequence) {
  view.owner = caller;
  if (hover_sequence) open_card_preview(app, std::move(view), *hover_sequence);
  else open_view(app, std::move(view), true, false, 0);
}

void follow_view(main::App& app, const std::string& caller, View view) {
  auto menu = view_of(app, caller);
  if (!menu) throw util::Failure("Fenster geschlossen.");
  // Only the menu may forward a request; the new view inherits the menu's owner and anchor.
  if (caller != "menu") throw util::Failure("Kein Menü.");
  view.owner = menu->owner;
  view.anchor = menu->anchor;
  open_view(app, std::move(view), true, false, 0);
}

}  // namespace velmora::desktop
