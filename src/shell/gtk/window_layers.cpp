// Our web-view windows on the desktop: what happens to them (shown, moved,
// a user's move ending), their shape and shifted content, their place in
// the window manager's stacking, and dragging them by their page: moved with
// the edges of the work area snapping, or sized from an edge.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

#include "shell/gtk/platform.hpp"
#include "shell/gtk/window_size.hpp"
#include "shell/gtk/window_state.hpp"
#include "shell/gtk/x11.hpp"

namespace velmora::shell::gtk {

namespace {

using State = GtkPlatform::WindowState;

// A quiet quarter second ends a move or resize the window manager drove.
constexpr guint kSettleMs = 250;
// How long after the page asked the window manager to drag the window, or
// after the window manager took the pointer from it with a button held or
// gave such a grab back, a move or resize still counts as the user's.
constexpr int64_t kUserDragUs = 1000000;

int scale_of(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

template <class T>
bool contains(const std::vector<T>& all, const T& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

// Keeps what was asked before `next` replaces it; the last few.
template <class T>
void keep_earlier(std::vector<T>& earlier, const std::optional<T>& before, const T& next) {
  if (!before || *before == next) return;
  if (earlier.size() == 8) earlier.erase(earlier.begin());
  earlier.push_back(*before);
}

// Every web-view window stays out of taskbars and pagers, and in the band
// the program keeps it in. GDK writes these states when it shows a window,
// and a window manager that handles the withdrawal of a window hidden just
// before only then clears them, as EWMH has it do: the window comes back
// without them (a parked note, hidden and shown again to give up the focus,
// was listed in the taskbar). So the window manager's states are compared
// with the wish whenever they change while the window is shown, and asked for
// again where they differ.
void keep_states(State& s) {
  GdkWindow* gdk = gtk_widget_get_window(s.window);
  if (!gdk || !gtk_widget_get_mapped(s.window) || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) return;
  const x11::XWindow id = gdk_x11_window_get_xid(gdk);
  const std::vector<unsigned long> now = x11::items(id, "_NET_WM_STATE");
  const struct {
    const char* name;
    bool wanted;
  } states[] = {
      {"_NET_WM_STATE_SKIP_TASKBAR", true},
      {"_NET_WM_STATE_SKIP_PAGER", true},
      {"_NET_WM_STATE_ABOVE", s.record->keep_above},
      {"_NET_WM_STATE_BELOW", s.record->keep_below},
      // A window shown without the focus under the focused one: marco asks
      // for the user's attention to it, which no window of ours wants.
      {"_NET_WM_STATE_DEMANDS_ATTENTION", false},
  };
  for (const auto& state : states) {
    const unsigned long atom = x11::atom(state.name);
    if ((std::find(now.begin(), now.end(), atom) != now.end()) == state.wanted) continue;
    // Action 1 adds, 0 removes; source 1, an application.
    x11::send_root_message(id, "_NET_WM_STATE", state.wanted ? 1 : 0, long(atom), 0, 1);
  }
}

GdkFilterReturn state_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type == PropertyNotify && e->xproperty.atom == x11::atom("_NET_WM_STATE")) keep_states(*static_cast<State*>(data));
  return GDK_FILTER_CONTINUE;
}

// A window manager moves or resizes a window by the user's hand (its own move
// or resize, or one the page asked for) holding the pointer, which it takes
// from the window with a grab, and reports the end of a move as it lets go;
// its move by the keys (Alt+F7) takes the pointer too, with no button held.
// Its own arrangements (a tiling manager making room for another window)
// take nothing. Another program that takes the pointer for a moment (a
// launcher, a screenshot tool) takes it with no button held: such a grab
// counts only while it holds, not for the quiet time after it, and never for
// a window i3 tiles, which i3 may re-tile meanwhile for the window that
// program opens. Whether a button was down as the grab took the pointer:
bool any_button_down(const XIButtonState& buttons) {
  for (int i = 0; i < buttons.mask_len; ++i)
    if (buttons.mask[i]) return true;
  return false;
}

// The keyboard taken from the window that has it: the window manager's move
// or resize by the keys, whatever the pointer does meanwhile (it may warp it
// out of the window first). The focus changes it makes while it holds the
// keyboard come marked as such too. A key binding takes the keyboard as well,
// while its key is down: on a tiling window manager one that re-tiles (a
// layout toggled, full screen) tells nothing of the user's place.
void keyboard_grab(State& s, int mode) { s.keys_held = mode == XINotifyGrab || mode == XINotifyWhileGrabbed; }

GdkFilterReturn grab_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xevent);
  auto* s = static_cast<State*>(data);
  if (e->type == FocusIn || e->type == FocusOut) keyboard_grab(*s, e->xfocus.mode);
  if (e->type != GenericEvent || e->xcookie.extension != x11::input_opcode() || !e->xcookie.data)
    return GDK_FILTER_CONTINUE;
  if (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut)
    keyboard_grab(*s, static_cast<XIFocusOutEvent*>(e->xcookie.data)->mode);
  if (e->xcookie.evtype != XI_Enter && e->xcookie.evtype != XI_Leave) return GDK_FILTER_CONTINUE;
  const auto* crossing = static_cast<XIEnterEvent*>(e->xcookie.data);
  switch (crossing->mode) {
    case XINotifyGrab:
      s->wm_holds = true;
      s->wm_button = any_button_down(crossing->buttons);
      if (s->wm_button) s->wm_drag_us = g_get_monotonic_time();
      break;
    case XINotifyUngrab:
      if (s->wm_holds && s->wm_button) s->wm_drag_us = g_get_monotonic_time();
      s->wm_holds = false;
      break;
    case XINotifyNormal:
      // No grab holds: one that ended with the pointer elsewhere did not tell this window.
      s->wm_holds = false;
      break;
    default:
      break;
  }
  return GDK_FILTER_CONTINUE;
}

// A tiling window manager arranges the windows it tiles on its own, but
// moves and sizes a window it floats only when the user asks it to, by the
// pointer, a key binding or a command. i3 marks the windows it floats.
bool floats_on_tiling_wm(const State& s) {
  const x11::XWindow id = x11::xid(s.window);
  return id && !x11::items(id, "I3_FLOATING_WINDOW").empty();
}

// i3 runs (it names its process on the root window) and tiles the window.
bool tiled(const State& s) { return !x11::items(x11::root(), "I3_PID").empty() && !floats_on_tiling_wm(s); }

void on_realize(GtkWidget* widget, gpointer data) {
  auto* s = static_cast<State*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  gdk_window_add_filter(gdk, state_filter, s);
  gdk_window_add_filter(gdk, grab_filter, s);
  // A tiling window manager tiles normal windows and floats utility ones; the
  // others take the first type they know. So a window the user sizes (a note,
  // compose) is a normal window that a tiling manager lets float where the
  // program puts it, rather than filling a tile whose size would then be
  // taken for the user's.
  if (!gtk_window_get_resizable(GTK_WINDOW(widget))) return;
  unsigned long types[] = {x11::atom("_NET_WM_WINDOW_TYPE_NORMAL"), x11::atom("_NET_WM_WINDOW_TYPE_UTILITY")};
  XChangeProperty(x11::display(), gdk_x11_window_get_xid(gdk), x11::atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(types), 2);
}

gboolean on_child_position(GtkOverlay*, GtkWidget*, GdkRectangle* r, gpointer data) {
  auto* s = static_cast<State*>(data);
  GtkAllocation a;
  gtk_widget_get_allocation(s->holder, &a);
  r->x = s->offset / scale_of(s->window);
  r->y = 0;
  r->width = a.width;
  r->height = a.height;
  return TRUE;
}

// The size asked last, in GTK's units.
std::pair<int, int> requested_units(const State& s) {
  const int k = scale_of(s.window);
  return {std::max(1, s.requested_size->w / k), std::max(1, s.requested_size->h / k)};
}

// GTK takes a window of fixed size at the size the window manager tells, and
// on its next layout asks for that size with it as least and greatest size.
// Told of the size asked last, it asks for that one instead.
void hold_fixed_size(State& s) {
  const auto [w, h] = requested_units(s);
  gtk_window_resize(GTK_WINDOW(s.window), w, h);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  // While the window manager maps, unmaps or reparents the window, the event's
  // place is relative to its frame: only a shown window's origin counts.
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget)) return FALSE;
  const int k = scale_of(widget);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const Rect now{x * k, y * k, e->width * k, e->height * k};
  const Rect before = s->last.value_or(Rect{});
  const bool first = !s->last;
  s->last = now;
  const bool moved = now.x != before.x || now.y != before.y;
  const bool resized = now.w != before.w || now.h != before.h;
  GtkPlatform* p = s->platform;
  const std::string label = s->label;
  const Point at{now.x, now.y};
  const Size size{now.w, now.h};
  const bool asked = (!moved || s->requested_position == at || contains(s->earlier_positions, at)) &&
                     (!resized || s->requested_size == size || contains(s->earlier_sizes, size));
  // Come to what was asked last: what was asked before is answered. Only the
  // X server tells the size: a window manager tells the move of a request
  // with the size before its resize (i3, xfwm4).
  if (!e->send_event && s->requested_position == at && s->requested_size == size) {
    s->earlier_positions.clear();
    s->earlier_sizes.clear();
  }
  // A change nobody in the program asked for: the user's through the window
  // manager, or the window manager's own. Judged as it comes: on a busy
  // machine the settling can end late.
  const bool unasked = (moved || resized) && !asked && !s->dragging && !first;
  if (unasked &&
      ((s->wm_holds && (s->wm_button || !tiled(*s))) || (s->keys_held && !tiled(*s)) ||
       (s->wm_drag_us && g_get_monotonic_time() - s->wm_drag_us < kUserDragUs) ||
       (!s->placing && floats_on_tiling_wm(*s))))
    s->users_move = true;
  // A window of fixed size at another size than the one asked last keeps it,
  // and is looked at again once settled (keep_fixed_size).
  const bool off_fixed_size =
      s->requested_size && size != *s->requested_size && !gtk_window_get_resizable(GTK_WINDOW(widget));
  if (off_fixed_size) hold_fixed_size(*s);
  if (unasked || off_fixed_size) p->settle_later(*s);
  if (resized) p->report(label, WindowChange::resized);
  if (moved) p->report(label, WindowChange::moved);
  return FALSE;
}

void on_map(GtkWidget*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->placing = true;
  s->platform->report(s->label, WindowChange::shown);
}

// i3 takes a window it floats on inside the frame it would draw by default (a
// border and a title), then draws none, as the window asks: the window lies
// that much right of and below where it was put, and a note came back off its
// stored place at every start. Once shown, it goes where it belongs.
void put_back(State& s) {
  GdkWindow* gdk = gtk_widget_get_window(s.window);
  if (!gdk || !s.place || !floats_on_tiling_wm(s)) return;
  const int k = scale_of(s.window);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  if (Point{x * k, y * k} == *s.place) return;
  s.requested_position = s.place;
  gtk_window_move(GTK_WINDOW(s.window), s.place->x / k, s.place->y / k);
}

// What the window manager does while it takes the window on is its own
// until the window has been quiet for a moment after it is shown.
gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (gtk_widget_get_mapped(widget)) {
    s->wm_shown = true;
    put_back(*s);
  }
  if (s->placing) s->platform->settle_later(*s);
  keep_states(*s);
  return FALSE;
}

void on_unmap(GtkWidget*, gpointer data) {
  auto* s = static_cast<State*>(data);
  // Mapping again reports its place anew; that is no move of the user's.
  s->last.reset();
  s->wm_shown = false;
  s->platform->report(s->label, WindowChange::hidden);
}

void on_active(GObject* object, GParamSpec*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->platform->report(s->label, gtk_window_is_active(GTK_WINDOW(object)) ? WindowChange::activated
                                                                         : WindowChange::deactivated);
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->platform->report(s->label, WindowChange::rescaled);
}

gboolean on_drag_motion(GtkWidget* widget, GdkEventMotion* e, gpointer data);
gboolean on_drag_release(GtkWidget*, GdkEventButton*, gpointer data);
gboolean on_drag_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data);

// The window follows the pointer at `pointer` (root, physical px): moved by
// its travel from the press, or sized by it from the edge the drag holds.
void follow(State& s, Point pointer) {
  const int k = scale_of(s.window);
  const Rect& o = s.drag_origin;
  const Point travel{pointer.x - s.drag_pointer.x, pointer.y - s.drag_pointer.y};
  if (!s.drag_edge) {
    const Point at = s.platform->filter_move(s.label, Rect{o.x + travel.x, o.y + travel.y, o.w, o.h});
    // Where the user drags it is its place.
    s.requested_position = s.place = at;
    gtk_window_move(GTK_WINDOW(s.window), at.x / k, at.y / k);
    return;
  }
  GdkGeometry hints{};
  const GdkWindowHints mask = size_hints(s.record->min_size, s.record->max_size, k, hints);
  const Rect r = resized(Rect{o.x / k, o.y / k, o.w / k, o.h / k}, *s.drag_edge, Point{travel.x / k, travel.y / k},
                         hints, mask);
  // The size and place the user gives it are its own.
  s.requested_position = s.place = Point{r.x * k, r.y * k};
  s.requested_size = Size{r.w * k, r.h * k};
  gtk_window_move(GTK_WINDOW(s.window), r.x, r.y);
  gtk_window_resize(GTK_WINDOW(s.window), r.w, r.h);
}

// A window of a fixed size that the window manager left at another size than
// the one asked last took an earlier request late: xfwm4 tells the move of a
// request before its resize, GTK takes that for the answer and, the window
// still at the size asked now, does not ask for it; the resize that comes
// after is then kept. Asked once more, of the X server itself: GTK does not
// ask again for a size it believes it asked for.
void keep_fixed_size(State& s) {
  if (gtk_window_get_resizable(GTK_WINDOW(s.window)) || !s.requested_size || s.asked_again ||
      !gtk_widget_get_mapped(s.window))
    return;
  const int k = scale_of(s.window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(s.window), &w, &h);
  if (Size{w * k, h * k} == *s.requested_size) return;
  s.asked_again = true;
  s.record->shell->trace("size asked again " + s.label);
  hold_fixed_size(s);
  const auto [rw, rh] = requested_units(s);
  if (GdkWindow* gdk = gtk_widget_get_window(s.window)) gdk_window_resize(gdk, rw, rh);
}

// The window manager answers the last change later: report once it settled.
void user_moved(State& s) {
  s.users_move = true;
  s.platform->settle_later(s);
}

void end_drag(State& s, bool report, bool released) {
  if (!s.dragging) return;
  s.dragging = false;
  for (gpointer f : {reinterpret_cast<gpointer>(on_drag_motion), reinterpret_cast<gpointer>(on_drag_release),
                     reinterpret_cast<gpointer>(on_drag_broken)})
    g_signal_handlers_disconnect_by_func(s.window, f, &s);
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  // Released: the page gets the release now. Taken by someone else (the
  // window manager): once the button is up.
  if (released) hand_release(s.release);
  else expect_release(s.release, s.view, true);
  if (report) user_moved(s);
}

gboolean on_drag_motion(GtkWidget* widget, GdkEventMotion* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (!s->dragging) return FALSE;
  const int k = scale_of(widget);
  follow(*s, Point{int32_t(e->x_root * k), int32_t(e->y_root * k)});
  return TRUE;
}

gboolean on_drag_release(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  const int k = scale_of(widget);
  // Where the button came up, should no move have told it.
  if (s->dragging) follow(*s, Point{int32_t(e->x_root * k), int32_t(e->y_root * k)});
  end_drag(*s, true, true);
  return TRUE;
}

gboolean on_drag_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data) {
  end_drag(*static_cast<State*>(data), true, false);
  return FALSE;
}

// The page starts a drag of its window once the pointer went some way from
// the press, and a quick flick's release can come before that: the window
// goes the whole way from the press point all the same.
gboolean on_view_button(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (e->button != 1) return FALSE;
  const int k = scale_of(s->window);
  const Point at{int32_t(e->x_root * k), int32_t(e->y_root * k)};
  if (e->type == GDK_BUTTON_PRESS) s->press = State::Press{at, std::nullopt};
  // Not the release handed over after a drag, which can come during the next press.
  else if (e->type == GDK_BUTTON_RELEASE && !e->send_event && s->press) s->press->up = at;
  return FALSE;
}

// A press that came while a drag still held the pointer (its release not yet
// handled, on a busy machine) went to the drag's grab and so to the window,
// where the page covers it: the page never saw it and started nothing. It
// goes on to the page.
gboolean on_window_press(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  GdkWindow* page = gtk_widget_get_window(s->view);
  if (s->dragging || e->type != GDK_BUTTON_PRESS || e->window != gtk_widget_get_window(widget) || !page ||
      !gtk_widget_get_mapped(s->view))
    return FALSE;
  int ox = 0, oy = 0;
  gdk_window_get_origin(page, &ox, &oy);
  const double x = e->x_root - ox, y = e->y_root - oy;
  if (x < 0 || y < 0 || x >= gdk_window_get_width(page) || y >= gdk_window_get_height(page)) return FALSE;
  GdkEvent* press = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
  g_object_unref(press->button.window);
  press->button.window = GDK_WINDOW(g_object_ref(page));
  press->button.x = x;
  press->button.y = y;
  gtk_widget_event(s->view, press);
  gdk_event_free(press);
  return TRUE;
}

}  // namespace

void GtkPlatform::embed(GtkShell::Window& w) {
  auto s = std::make_unique<WindowState>();
  s->platform = this;
  s->record = &w;
  s->label = w.label;
  s->window = w.window;
  s->view = GTK_WIDGET(w.view);
  s->holder = gtk_overlay_new();
  // An empty window asks for nothing, which GTK would widen to 200 px.
  gtk_widget_set_size_request(s->holder, 1, 1);
  gtk_overlay_add_overlay(GTK_OVERLAY(s->holder), s->view);
  gtk_container_add(GTK_CONTAINER(w.window), s->holder);
  gtk_widget_show(s->holder);
  State* state = s.get();
  g_signal_connect(s->holder, "get-child-position", G_CALLBACK(on_child_position), state);
  // Ahead of the view's own handlers, which stop the signals.
  g_signal_connect(s->view, "button-press-event", G_CALLBACK(on_view_button), state);
  g_signal_connect(s->view, "button-release-event", G_CALLBACK(on_view_button), state);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), state);
  g_signal_connect(w.window, "button-press-event", G_CALLBACK(on_window_press), state);
  g_signal_connect(w.window, "map", G_CALLBACK(on_map), state);
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map_event), state);
  // After GTK's own realize, which writes the window's type.
  g_signal_connect_after(w.window, "realize", G_CALLBACK(on_realize), state);
  g_signal_connect(w.window, "unmap", G_CALLBACK(on_unmap), state);
  g_signal_connect(w.window, "notify::is-active", G_CALLBACK(on_active), state);
  g_signal_connect(w.window, "notify::scale-factor", G_CALLBACK(on_scale), state);
  // No taskbar and no pager: these windows belong to the desktop, not to a task.
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), TRUE);
  windows_[w.label] = std::move(s);
}

void GtkPlatform::forget(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowState> s = std::move(it->second);
  windows_.erase(it);
  forget_release(s->release);
  end_drag(*s, false, true);
  if (s->settle) g_source_remove(s->settle);
  if (GdkWindow* gdk = gtk_widget_get_window(s->window)) {
    gdk_window_remove_filter(gdk, state_filter, s.get());
    gdk_window_remove_filter(gdk, grab_filter, s.get());
  }
  g_signal_handlers_disconnect_by_data(s->window, s.get());
  g_signal_handlers_disconnect_by_data(s->holder, s.get());
  g_signal_handlers_disconnect_by_data(s->view, s.get());
  report(label, WindowChange::destroyed);
}

GtkPlatform::WindowState* GtkPlatform::state(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkPlatform::requested(const std::string& label, std::optional<Point> position, std::optional<Size> size) {
  WindowState* s = state(label);
  if (!s) return;
  if (position) {
    keep_earlier(s->earlier_positions, s->requested_position, *position);
    s->requested_position = s->place = position;
  }
  if (size) {
    keep_earlier(s->earlier_sizes, s->requested_size, *size);
    s->requested_size = size;
    s->asked_again = false;
  }
}

std::optional<Point> GtkPlatform::place_until_shown(const std::string& label) {
  WindowState* s = state(label);
  if (!s || (s->wm_shown && gtk_widget_get_mapped(s->window))) return std::nullopt;
  return s->place;
}

void GtkPlatform::before_show(const std::string& label) {
  WindowState* s = state(label);
  if (!s || gtk_widget_get_visible(s->window)) return;
  // Shown without the focus: a user time of 0 says so to the window manager.
  // GDK writes it only when the wish changes, and otherwise hands on the time
  // of the user's last click in the window, which a window manager takes for
  // a wish to focus it (a note parked after a click got the focus back).
  GdkWindow* gdk = gtk_widget_get_window(s->window);
  if (gdk && !gtk_window_get_focus_on_map(GTK_WINDOW(s->window))) gdk_x11_window_set_user_time(gdk, 0);
  if (!s->place) return;
  // The window manager would place a window mapped again anew: ask for its place.
  const int k = scale_of(s->window);
  s->requested_position = s->place;
  gtk_window_move(GTK_WINDOW(s->window), s->place->x / k, s->place->y / k);
  // A window manager that gave the window up left it where its frame had put
  // it, which GTK does not know; one that takes a window on where it lies
  // would then carry it further with every showing.
  if (gdk) gdk_window_move(gdk, s->place->x / k, s->place->y / k);
}

void GtkPlatform::settle_later(WindowState& s) {
  if (s.settle) g_source_remove(s.settle);
  struct Ticket {
    GtkPlatform* platform;
    std::string label;
  };
  s.settle = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleMs,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Ticket*>(data);
        if (WindowState* s = t->platform->state(t->label)) {
          s->settle = 0;
          s->wm_drag_us = 0;
          s->placing = false;
          keep_fixed_size(*s);
          // The window manager moves and sizes windows on its own when it
          // takes them on, when the work area or the monitors change, and
          // (tiling) when other windows come and go: none of that is a
          // layout of the user's.
          if (!std::exchange(s->users_move, false)) return G_SOURCE_REMOVE;
          // What the user left is now the window's place.
          GdkWindow* gdk = gtk_widget_get_window(s->window);
          if (gdk && gtk_widget_get_mapped(s->window)) {
            const int k = scale_of(s->window);
            int x = 0, y = 0, w = 0, h = 0;
            gdk_window_get_origin(gdk, &x, &y);
            gtk_window_get_size(GTK_WINDOW(s->window), &w, &h);
            s->requested_position = s->place = Point{x * k, y * k};
            s->requested_size = Size{w * k, h * k};
          }
          t->platform->report(t->label, WindowChange::move_ended);
        }
        return G_SOURCE_REMOVE;
      },
      new Ticket{this, s.label}, [](gpointer data) { delete static_cast<Ticket*>(data); });
}

void GtkPlatform::begin_drag(GtkShell::Window& w, std::optional<GdkWindowEdge> edge) {
  WindowState* s = state(w.label);
  if (!s || s->dragging) return;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // A window of a fixed size keeps it, as a window manager keeps it.
  if (!gdk || (edge && !gtk_window_get_resizable(GTK_WINDOW(w.window)))) return;
  const int k = scale_of(w.window);
  int px = 0, py = 0, wx = 0, wy = 0, ww = 0, wh = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
  gtk_window_get_position(GTK_WINDOW(w.window), &wx, &wy);
  gtk_window_get_size(GTK_WINDOW(w.window), &ww, &wh);
  const std::optional<State::Press> press = std::exchange(s->press, std::nullopt);
  s->drag_edge = edge;
  s->drag_pointer = press ? press->down : Point{px * k, py * k};
  s->drag_origin = Rect{wx * k, wy * k, ww * k, wh * k};
  gtk_widget_add_events(w.window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  // While a resize holds the pointer it shows its edge's arrow, as a window manager's does.
  GdkCursor* cursor = edge ? gdk_cursor_new_from_name(display, resize_cursor(*edge)) : nullptr;
  const bool grabbed = gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, cursor, nullptr, nullptr,
                                     nullptr) == GDK_GRAB_SUCCESS;
  if (cursor) g_object_unref(cursor);
  if (grabbed && shell_.options().after_drag_grab) shell_.options().after_drag_grab();
  // Looked at once the pointer is ours, so that a later release comes to the
  // grab. Already up (a quick flick's release came before the page asked): the
  // window goes where the release puts it, and no grab waits for another.
  if (!first_button_down()) {
    if (grabbed) gdk_seat_ungrab(seat);
    if (!press) return;
    // A release that came just after the grab went to it, not to the page,
    // which would take its next press for a second button and start nothing:
    // the page gets one once the button is seen up (a release still queued
    // for the page comes first and makes that one needless).
    if (grabbed && !press->up) expect_release(s->release, s->view, true);
    follow(*s, press->up.value_or(Point{px * k, py * k}));
    user_moved(*s);
    return;
  }
  if (!grabbed) {
    // Without the pointer the window manager drags it; its end is noticed when it settles.
    s->wm_drag_us = g_get_monotonic_time();
    expect_release(s->release, s->view, true);
    if (edge) gtk_window_begin_resize_drag(GTK_WINDOW(w.window), *edge, 1, px, py, gtk_get_current_event_time());
    else gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, px, py, gtk_get_current_event_time());
    return;
  }
  s->dragging = true;
  expect_release(s->release, s->view, false);
  // However few motions come, the window goes the whole way from the press.
  follow(*s, Point{px * k, py * k});
  g_signal_connect(w.window, "motion-notify-event", G_CALLBACK(on_drag_motion), s);
  g_signal_connect(w.window, "button-release-event", G_CALLBACK(on_drag_release), s);
  g_signal_connect(w.window, "grab-broken-event", G_CALLBACK(on_drag_broken), s);
}

// --- shape, content and rest

void GtkPlatform::set_shape(std::string_view label, const std::optional<Region>& shape) {
  WindowState* s = state(label);
  if (!s) return;
  if (!shape) {
    gtk_widget_shape_combine_region(s->window, nullptr);
    return;
  }
  const int k = scale_of(s->window);
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : *shape) {
    cairo_rectangle_int_t c{r.x / k, r.y / k, std::max(1, r.w / k), std::max(1, r.h / k)};
    cairo_region_union_rectangle(region, &c);
  }
  gtk_widget_shape_combine_region(s->window, region);
  cairo_region_destroy(region);
}

void GtkPlatform::set_content_offset(std::string_view label, int32_t x) {
  WindowState* s = state(label);
  if (!s || s->offset == x) return;
  s->offset = x;
  gtk_widget_queue_allocate(s->holder);
}

void GtkPlatform::set_webview_visible(std::string_view label, bool visible) {
  if (WindowState* s = state(label)) gtk_widget_set_visible(s->view, visible);
}

bool GtkPlatform::is_minimized(std::string_view label) {
  WindowState* s = state(label);
  GdkWindow* gdk = s ? gtk_widget_get_window(s->window) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool GtkPlatform::kept_above(std::string_view label) {
  WindowState* s = state(label);
  return s && s->record->keep_above;
}

// --- stacking

std::vector<std::string> GtkPlatform::stacking() {
  std::map<unsigned long, std::string> ours;
  for (const auto& [label, s] : windows_)
    if (auto id = x11::xid(s->window)) ours[id] = label;
  std::vector<std::string> out;
  for (unsigned long id : x11::items(x11::root(), "_NET_CLIENT_LIST_STACKING"))
    if (auto it = ours.find(id); it != ours.end()) out.push_back(it->second);
  return out;
}

void GtkPlatform::restack_below(std::string_view label, std::string_view sibling) {
  WindowState* s = state(label);
  WindowState* t = state(sibling);
  if (!s || !t) return;
  const auto window = x11::xid(s->window), other = x11::xid(t->window);
  if (!window || !other) return;
  // Source 2 (a pager): the window manager honours it without focus rules.
  x11::send_root_message(window, "_NET_RESTACK_WINDOW", 2, long(other), Below);
}

void GtkPlatform::raise(std::string_view label) {
  WindowState* s = state(label);
  const auto window = s ? x11::xid(s->window) : 0;
  if (!window) return;
  // To the top of its band, as a pager asks: a window manager may take a
  // program raising its own window for a wish to activate it (xfwm4 does),
  // and a note sent down to the desktop would come forward with the focus.
  x11::send_root_message(window, "_NET_RESTACK_WINDOW", 2, None, Above);
}

}  // namespace velmora::shell::gtk
