// A window's page that ended with its web process: loaded again, or lost
// when it keeps ending.
#include "desktop/internal.hpp"

namespace velmora::desktop {

using detail::desk;

namespace {

// Counts the end of the page of `label` now; answers how often it ended within the span.
size_t count_end(main::App& app, const std::string& label) {
  const int64_t now = now_ms(app);
  auto ends = desk(app).page_ends.lock();
  auto& times = ends->times[label];
  times.push_back(now);
  while (!times.empty() && now - times.front() >= page_ends_span_ms) times.pop_front();
  return times.size();
}

// What an open compose shows comes back through its own flow: its page,
// loaded again, takes this request as the first of the queue.
void ask_compose_again(main::App& app) {
  Desk& d = desk(app);
  if (!detail::in_set(d.open, "compose")) return;
  auto shown = view_of(app, "compose");
  if (!shown) return;
  View request = new_view("compose");
  request.id = shown->id;
  request.pinned = shown->pinned;
  request.always_on_top = shown->always_on_top;
  request.owner = shown->owner;
  d.compose.lock()->requests.push_front(request);
}

}  // namespace

namespace detail {

bool take_reloaded(main::App& app, const std::string& label) {
  auto ends = desk(app).page_ends.lock();
  return ends->reloading.erase(label) > 0;
}

void forget_page_ends(main::App& app, const std::string& label) {
  auto ends = desk(app).page_ends.lock();
  ends->times.erase(label);
  ends->reloading.erase(label);
}

}  // namespace detail

void window_process_gone(main::App& app, const std::string& label) {
  Desk& d = desk(app);
  if (!app.shell->has_window(label)) return;
  if (d.quitting.load() || label == "menu" || label == "preview" || label == "toast") {
    window_page_lost(app, label);
    return;
  }
  const bool lost = count_end(app, label) >= size_t(page_ends_to_lose);
  // Until its page is back it has not appeared: it is shown, and waited
  // for in a quit, only once it reports ready again.
  detail::forget_appeared(app, label);
  if (label == "compose") hooks(app).voice_cancel();  // its recording went with the page
  if (lost && label != "panel") {
    window_page_lost(app, label);
    return;
  }
  if (lost) {
    d.panel_page_gone.store(true);
    hooks(app).report_window_ready("panel", std::nullopt);
    set_panel_visible(app, false);
    return;
  }
  d.page_ends.lock()->reloading.insert(label);
  if (label == "compose") ask_compose_again(app);
  app.shell->reload_page(label);
}

}  // namespace velmora::desktop
