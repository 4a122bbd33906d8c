// Time, timers, frame ticks and the facts of the desktop; the handlers the
// native layer installs, and how display changes reach them.
#include "shell/gtk/platform.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/gtk/drawn_windows.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/gtk/watch.hpp"
#include "shell/gtk/x11.hpp"
#include "shell/gtk/window_state.hpp"

namespace velmora::shell::gtk {

// Callback data owned by its GLib timeout source and deleted by that source's destroy notify.
// `platform` lets the callback drop its own id from `timers_`.
struct GtkPlatform::Timer {
  GtkPlatform* platform;
  TimerId id;
  std::function<void()> fire;
};

// Tick-callback data owned by the widget's tick callback. `platform` is set to null once the
// platform has let go of it (`remove_frame_callback` or the destructor), so neither the tick nor
// the destroy notify touches `frames_` after that. `tick` stays 0 until
// `gtk_widget_add_tick_callback` returns.
struct GtkPlatform::Frame {
  GtkPlatform* platform;
  TimerId id;
  GtkWidget* widget;
  guint tick = 0;
  std::function<bool(int64_t)> callback;
};

namespace {

// Every X event passes on unchanged (`GDK_FILTER_CONTINUE`). Only a `PropertyNotify` for
// `_NET_WORKAREA` on the root window is reported, as a work-area change.
GdkFilterReturn root_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type == PropertyNotify && e->xproperty.window == x11::root() &&
      e->xproperty.atom == x11::atom("_NET_WORKAREA"))
    static_cast<GtkPlatform*>(data)->report_display(DisplayChange::work_area);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

// The watch and the drawn windows are built before the signals are connected, because the
// composited handler reaches `drawn_` through `report_display`.
GtkPlatform::GtkPlatform(GtkShell& shell) : shell_(shell) {
  watch_ = std::make_unique<ActiveWatch>(*this);
  drawn_ = std::make_unique<DrawnWindows>();
  connect_display_signals();
}

// A zero handler id marks a slot that holds no connection, and it is skipped. Removing each
// timeout source runs its destroy notify, which deletes its `Timer`.
GtkPlatform::~GtkPlatform() {
  GdkScreen* screen = gdk_screen_get_default();
  GtkSettings* settings = gtk_settings_get_default();
  // The slot order matches `connect_display_signals`: slots 0 to 2 were connected on the screen
  // and the later ones on the settings object.
  for (int i = 0; i < 6; ++i) {
    if (!display_signals_[i]) continue;
    g_signal_handler_disconnect(i < 3 ? G_OBJECT(screen) : G_OBJECT(settings), display_signals_[i]);
  }
  if (root_filter_) gdk_window_remove_filter(gdk_get_default_root_window(), root_filter, this);
  for (auto& [id, source] : timers_) g_source_remove(source);
  for (auto& [id, frame] : frames_) {
    // Cleared before the removal so that the destroy notify does not erase from `frames_` while
    // this loop walks it.
    frame->platform = nullptr;
    gtk_widget_remove_tick_callback(frame->widget, frame->tick);
  }
}

// Both "monitors-changed" and "size-changed" arrive as `DisplayChange::monitors`, so a handler
// cannot tell them apart.
void GtkPlatform::connect_display_signals() {
  GdkScreen* screen = gdk_screen_get_default();
  GtkSettings* settings = gtk_settings_get_default();
  display_signals_[0] = g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer d) {
                                           static_cast<GtkPlatform*>(d)->report_display(DisplayChange::monitors);
                                         }),
                                         this);
  display_signals_[1] = g_signal_connect(screen, "size-changed", G_CALLBACK(+[](GdkScreen*, gpointer d) {
                                           static_cast<GtkPlatform*>(d)->report_display(DisplayChange::monitors);
                                         }),
                                         this);
  display_signals_[2] = g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer d) {
                                           static_cast<GtkPlatform*>(d)->report_display(DisplayChange::composited);
                                         }),
                                         this);
  display_signals_[3] = g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
                                           static_cast<GtkPlatform*>(d)->report_display(DisplayChange::resolution);
                                         }),
                                         this);
  display_signals_[4] = g_signal_connect(settings, "notify::gtk-enable-animations",
                                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
                                           static_cast<GtkPlatform*>(d)->report_display(DisplayChange::settings);
                                         }),
                                         this);
  // The work area changes when a panel or dock reserves space: a root property.
  GdkWindow* root = gdk_get_default_root_window();
  // The property-change bit is added to the root's existing event mask, keeping the other bits.
  // Without it the server sends no `PropertyNotify` for the root, and `root_filter` never sees a
  // work-area change.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, root_filter, this);
  // Tells the destructor that the filter needs removing.
  root_filter_ = true;
}

// --- time

int64_t GtkPlatform::now_us() { return g_get_monotonic_time(); }

// Timer and frame ids come from the one `next_id_` counter, so the two never share an id. A
// negative delay is clamped to 0: `start_timer(-5, f)` fires on a coming main-loop pass.
TimerId GtkPlatform::start_timer(int ms, std::function<void()> fire) {
  TimerId id = next_id_++;
  auto* t = new Timer{this, id, std::move(fire)};
  guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(std::max(ms, 0)),
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        // The entry is erased before firing, so a `stop_timer` of this id, even from inside
        // `fire`, finds nothing and does not remove the source being dispatched. `fire` is moved
        // onto the stack because the `Timer` is deleted once the source ends. Exceptions are
        // swallowed so they never unwind through GLib's C frames.
        t->platform->timers_.erase(t->id);
        auto fire = std::move(t->fire);
        try {
          fire();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      t, [](gpointer data) { delete static_cast<Timer*>(data); });
  timers_[id] = source;
  return id;
}

// Unknown ids and ids whose timer already fired are ignored. `g_source_remove` runs the destroy
// notify, which deletes the `Timer`.
void GtkPlatform::stop_timer(TimerId timer) {
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  guint source = it->second;
  timers_.erase(it);
  g_source_remove(source);
}

// Returns 0 when the label has no toplevel. Otherwise `tick` gets the frame clock's frame time and
// returns true to be called again on the next frame.
TimerId GtkPlatform::add_frame_callback(std::string_view label, std::function<bool(int64_t)> tick) {
  GtkWidget* widget = shell_.toplevel(label);
  if (!widget) return 0;
  TimerId id = next_id_++;
  auto* f = new Frame{this, id, widget, 0, std::move(tick)};
  f->tick = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* f = static_cast<Frame*>(data);
        // A callback the platform has let go of ends at its next frame.
        if (!f->platform) return G_SOURCE_REMOVE;
        bool more = false;
        try {
          more = f->callback(gdk_frame_clock_get_frame_time(clock));
        } catch (...) {
        }
        // A throwing callback counts as false and stops ticking.
        return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      f,
      [](gpointer data) {
        auto* f = static_cast<Frame*>(data);
        // Reached after the callback returned false, or after a removal. Only in the first case is
        // `platform` still set, so the map entry is erased here and not twice.
        if (f->platform) f->platform->frames_.erase(f->id);
        delete f;
      });
  frames_[id] = f;
  return id;
}

void GtkPlatform::remove_frame_callback(TimerId callback) {
  auto it = frames_.find(callback);
  if (it == frames_.end()) return;
  Frame* f = it->second;
  frames_.erase(it);
  f->platform = nullptr;  // its destroy notify must not touch the map again
  gtk_widget_remove_tick_callback(f->widget, f->tick);
}

// --- facts

bool GtkPlatform::composited() { return gdk_screen_is_composited(gdk_screen_get_default()); }

bool GtkPlatform::animations_enabled() {
  gboolean on = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &on, nullptr);
  return on;
}

// A window on all desktops says 0xFFFFFFFF; one the window manager has not
// placed, or a window manager without desktops, says nothing.
bool GtkPlatform::on_other_desktop(std::string_view label) {
  // The low 32 bits are compared with the all-desktops value. For example, `_NET_WM_DESKTOP` 2
  // with current desktop 0 gives true, while 0xFFFFFFFF gives false whatever the current desktop
  // is. A window without an X id gives false.
  WindowState* s = state(label);
  const x11::XWindow id = s ? x11::xid(s->window) : 0;
  if (!id) return false;
  const auto desktop = x11::items(id, "_NET_WM_DESKTOP");
  const auto current = x11::items(x11::root(), "_NET_CURRENT_DESKTOP");
  if (desktop.empty() || current.empty()) return false;
  return (desktop.front() & 0xFFFFFFFFul) != 0xFFFFFFFFul && desktop.front() != current.front();
}

// The window manager does not activate a window on a desktop the user is not
// looking at (openbox only marks it as wanting attention): the window comes
// here first. A window on all desktops stays so.
void GtkPlatform::before_activate(std::string_view label) {
  if (!on_other_desktop(label)) return;
  // `state(label)` is not null here: `on_other_desktop` is true only after finding it.
  if (GdkWindow* gdk = gtk_widget_get_window(state(label)->window)) gdk_x11_window_move_to_current_desktop(gdk);
}

// --- handlers

void GtkPlatform::set_window_handler(std::function<void(const std::string&, WindowChange)> handler) {
  window_handler_ = std::move(handler);
}

void GtkPlatform::set_display_handler(std::function<void(DisplayChange)> handler) {
  display_handler_ = std::move(handler);
}

void GtkPlatform::set_active_window_handler(std::function<void(const ActiveWindow&, bool)> handler) {
  watch_->set_handler(std::move(handler));
}

void GtkPlatform::set_move_filter(std::function<Point(const std::string&, Rect)> filter) {
  move_filter_ = std::move(filter);
}

// The active-window watch hears of an own window shown with focus-on-map before any handler runs.
void GtkPlatform::report(const std::string& label, WindowChange change) {
  // Shown to take the focus, the window manager will make it active: a None
  // it left before is over.
  if (change == WindowChange::shown)
    if (WindowState* s = state(label); s && gtk_window_get_focus_on_map(GTK_WINDOW(s->window)))
      watch_->own_shown(x11::xid(s->window));
  if (!window_handler_) return;
  auto handler = window_handler_;  // a handler may replace itself
  try {
    handler(label, change);
  } catch (...) {
  }
}

// The drawn windows learn of a compositing change first, so the handler already sees them in step
// with it.
void GtkPlatform::report_display(DisplayChange change) {
  if (change == DisplayChange::composited) drawn_->composited_changed();
  if (!display_handler_) return;
  // Copied for the same reason as in `report`: the handler may replace itself while running.
  auto handler = display_handler_;
  try {
    handler(change);
  } catch (...) {
  }
}

Point GtkPlatform::filter_move(const std::string& label, Rect proposal) {
  // Without a filter, the proposed origin is kept.
  if (!move_filter_) return Point{proposal.x, proposal.y};
  return move_filter_(label, proposal);
}

// --- the active window and drawn windows

ActiveWindow GtkPlatform::active_window() { return watch_->active(); }
std::vector<uint64_t> GtkPlatform::foreign_app_windows() { return watch_->foreign_app_windows(); }
bool GtkPlatform::is_foreign_app_window(uint64_t id) { return watch_->is_foreign_app_window(id); }
bool GtkPlatform::activate_foreign(uint64_t id) { return watch_->activate(id); }

// A client that has the focus may move it between its own windows, stamped
// with the user's event that caused it (ICCCM); a stale stamp is ignored by
// the server, and the window manager's answer to the request remains.
void GtkPlatform::hand_focus(std::string_view label) {
  // The order matters: the window is first brought to the current desktop, then presented with the
  // user's event time. The direct `XSetInputFocus`, made under an `x11::Trap`, is sent only when
  // the window has an X id and is mapped.
  WindowState* s = state(label);
  if (!s) return;
  before_activate(label);
  const uint32_t time = user_time::stamp(s->window);
  gtk_window_present_with_time(GTK_WINDOW(s->window), time);
  const x11::XWindow id = x11::xid(s->window);
  if (!id || !gtk_widget_get_mapped(s->window)) return;
  x11::Trap trap;
  XSetInputFocus(x11::display(), id, RevertToParent, time);
}

SurfaceId GtkPlatform::create_surface(const std::string& wm_class, std::function<void(PointerEvent)> on_pointer) {
  return drawn_->create_surface(wm_class, std::move(on_pointer));
}
void GtkPlatform::paint_surface(SurfaceId s, Rect at, const std::vector<uint32_t>& pixels) {
  drawn_->paint_surface(s, at, pixels);
}
void GtkPlatform::show_surface(SurfaceId s, bool shown) { drawn_->show_surface(s, shown); }
bool GtkPlatform::surface_shown(SurfaceId s) { return drawn_->surface_shown(s); }
Rect GtkPlatform::surface_rect(SurfaceId s) { return drawn_->surface_rect(s); }
void GtkPlatform::show_splash(const std::optional<SplashFrame>& frame) { drawn_->show_splash(frame); }

// A drawn surface under the pointer wins and yields no label. A web window yields its label with
// surface 0. Anything else, or no window under the pointer, yields an empty target.
PointerTarget GtkPlatform::pointer_target() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!under) return {};
  GdkWindow* top = gdk_window_get_toplevel(under);
  if (SurfaceId s = drawn_->surface_of(top)) return PointerTarget{std::nullopt, s};
  for (const auto& [label, s] : windows_)
    if (gtk_widget_get_window(s->window) == top) return PointerTarget{label, 0};
  return {};
}

}  // namespace velmora::shell::gtk
