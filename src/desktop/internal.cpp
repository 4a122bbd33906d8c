/*
 * Implements the window manager's shared helpers over the Desk that App owns. Each lookup throws a
 * Failure when no desk exists. The present lock reports when it is taken on the main thread, and
 * events report when they are sent while a part mutex is held. Pool jobs drop their own
 * exceptions. Each set and view helper takes and releases one part mutex inside the call, so
 * callers can chain them without holding two at once.
 */
#include "desktop/internal.hpp"

#include "shell/shell.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"

namespace velmora::desktop::detail {

Desk& desk(main::App& app) {
  if (!app.desk) throw util::Failure("Desk fehlt.");
  return *app.desk;
}

std::unique_lock<RankedMutex> take_present(main::App& app) {
  // The report does not stop the call: the lock is still taken after it.
  if (app.shell && app.shell->is_main_thread()) lock_check::report("present lock taken on the main thread");
  return std::unique_lock<RankedMutex>(desk(app).present);
}

void emit(main::App& app, std::string_view label, std::string_view name, const std::string& json) {
  lock_check::outside_call("emit");
  app.shell->emit(label, name, json);
}

void emit_quiet(main::App& app, std::string_view label, std::string_view name, const std::string& json) {
  try {
    emit(app, label, name, json);
  } catch (...) {
  }
}

void emit_context(main::App& app, std::string_view label, const View& view) {
  auto [name, text] = view_event_payload("context", view);
  emit(app, label, name, text);
}

void spawn(main::App& app, std::function<void()> job) {
  // Exceptions from the job are dropped whether it runs on the pool or inline, so a failing job
  // never reaches the caller or the pool.
  auto guarded = [job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
  };
  if (app.pool) app.pool->spawn(std::move(guarded));
  else guarded();
}

bool is_card_preview(const View& v) {
  return v.kind == "note" && v.mode == "card-hover" && !v.pinned && !v.always_on_top;
}

bool in_set(Guarded<std::set<std::string>>& set, const std::string& label) {
  auto s = set.lock();
  return s->count(label) > 0;
}

bool erase_from(Guarded<std::set<std::string>>& set, const std::string& label) {
  auto s = set.lock();
  return s->erase(label) > 0;
}

void insert_into(Guarded<std::set<std::string>>& set, const std::string& label) {
  auto s = set.lock();
  s->insert(label);
}

bool has_appeared(main::App& app, const std::string& label) {
  auto a = desk(app).appeared.lock();
  return a->count(label) > 0;
}

void forget_appeared(main::App& app, const std::string& label) {
  Desk& d = desk(app);
  {
    auto a = d.appeared.lock();
    a->erase(label);
  }
  // Waiters are notified after the set's mutex is released, so they can take it at once when
  // woken.
  d.appeared_changed.notify_all();
}

void store_view(main::App& app, const std::string& label, const View& view) {
  auto v = desk(app).views.lock();
  (*v)[label] = view;
}

}  // namespace velmora::desktop::detail
