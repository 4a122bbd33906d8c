#include "shell/gtk/end_signals.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace velmora::shell::gtk {

namespace {

struct Known {
  int number;
  std::string_view name;
};
constexpr std::array<Known, 3> kSignals{{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

bool started_ignored(int number) {
  struct sigaction current {};
  return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

EndSignals::EndSignals() {
  // GLib's own handler only wakes the main context; the work runs in on_signal.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    Source& s = sources_[i];
    s.owner = this;
    s.name = kSignals[i].name;
    if (!started_ignored(kSignals[i].number)) s.id = g_unix_signal_add(kSignals[i].number, on_signal, &s);
  }
}

EndSignals::~EndSignals() {
  // The watches stay: GLib gives a signal its default action back when its
  // last watch goes. They no longer reach this object.
  for (const Source& s : sources_)
    if (GSource* source = s.id ? g_main_context_find_source_by_id(nullptr, s.id) : nullptr)
      g_source_set_callback(source, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
}

void EndSignals::listen(Handler handler) {
  handler_ = std::move(handler);
  if (!handler_ || !early_) return;
  const std::string_view name = *early_;
  early_.reset();
  handler_(name);
}

bool EndSignals::requested() {
  g_main_context_iteration(nullptr, FALSE);
  return early_.has_value();
}

int EndSignals::on_signal(void* data) {
  auto& s = *static_cast<Source*>(data);
  EndSignals& self = *s.owner;
  if (self.handler_) self.handler_(s.name);
  else if (!self.early_) self.early_ = s.name;
  return G_SOURCE_CONTINUE;
}

}  // namespace velmora::shell::gtk
