/*
 * Turns accelerator strings into X11 key grabs on the root window and runs each grab's handler
 * once per physical press. add() grabs the key in every lock variant and, on first use, installs a
 * root-window filter. That filter feeds KeyPress and KeyRelease to pressed() and released(), which
 * track held_ and released_ to drop auto-repeat before queuing the handler on the main loop.
 * clear() and the destructor undo every grab.
 */
#include "shell/gtk/shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/gtk/user_time.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {

// Each grab is repeated with Caps Lock and Num Lock on and off, four grabs per key, so a shortcut
// still fires while either lock is active.
constexpr unsigned lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
Window x_root() { return DefaultRootWindow(x_display()); }

// Only Shift, Control, Alt and Super carry over; any other GDK modifier bit is dropped from the
// grab.
unsigned x_modifiers(GdkModifierType mods) {
  unsigned out = 0;
  if (mods & GDK_SHIFT_MASK) out |= ShiftMask;
  if (mods & GDK_CONTROL_MASK) out |= ControlMask;
  if (mods & GDK_MOD1_MASK) out |= Mod1Mask;
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out |= Mod4Mask;
  return out;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  auto* shortcuts = static_cast<GlobalShortcuts*>(data);
  if (event->type == KeyPress) shortcuts->pressed(event->xkey.keycode, event->xkey.state, event->xkey.time);
  if (event->type == KeyRelease) shortcuts->released(event->xkey.keycode, event->xkey.time);
  // Continuing lets GDK handle the event as well.
  return GDK_FILTER_CONTINUE;
}

void ungrab(unsigned keycode, unsigned modifiers) {
  for (unsigned variant : lock_variants) XUngrabKey(x_display(), static_cast<int>(keycode), modifiers | variant, x_root());
}

}  // namespace

GlobalShortcuts::GlobalShortcuts() = default;

GlobalShortcuts::~GlobalShortcuts() {
  // Without a default display no X call is made, and the grabs and filter are left as they are.
  if (!gdk_display_get_default()) return;
  clear();
  if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
}

void GlobalShortcuts::add(const std::string& accelerator, std::function<void()> on_press) {
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  // gtk_accelerator_parse leaves keyval at 0 when it cannot parse the string.
  if (keyval == 0) throw util::Failure("invalid shortcut " + accelerator);
  KeyCode keycode = XKeysymToKeycode(x_display(), keyval);
  if (keycode == 0) throw util::Failure("no key for shortcut " + accelerator);
  unsigned modifiers = x_modifiers(mods);

  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (unsigned variant : lock_variants)
    XGrabKey(x_display(), keycode, modifiers | variant, x_root(), False, GrabModeAsync, GrabModeAsync);
  // XSync makes the server report grab errors before the trap is popped; a nonzero code means some
  // variant failed, so all four are ungrabbed again.
  XSync(x_display(), False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // BadAccess: another client holds this key.
    gdk_x11_display_error_trap_push(display);
    ungrab(keycode, modifiers);
    XSync(x_display(), False);
    gdk_x11_display_error_trap_pop_ignored(display);
    throw util::Failure("shortcut " + accelerator + " is taken");
  }
  if (!filtering_) {
    // A held key repeats as presses alone, not as release and press pairs
    // (GDK asks for this too; a server without it is handled in pressed()).
    XkbSetDetectableAutoRepeat(x_display(), True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
    filtering_ = true;
  }
  grabs_.push_back(Grab{keycode, modifiers, std::move(on_press)});
}

void GlobalShortcuts::clear() {
  if (grabs_.empty()) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (const auto& g : grabs_) ungrab(g.keycode, g.modifiers);
  XSync(x_display(), False);
  gdk_x11_display_error_trap_pop_ignored(display);
  grabs_.clear();
  // A key that was held stops counting as held, so its next press after new grabs is not taken for
  // a repeat.
  held_.reset();
}

void GlobalShortcuts::pressed(unsigned keycode, unsigned state, unsigned long time) {
  // Key repeat: a press while the key is held, or (without detectable
  // auto-repeat) a press stamped with the time of the release just before it.
  const bool repeat = held_ == keycode || (released_ && released_->first == keycode && released_->second == time);
  released_.reset();
  if (repeat) {
    held_ = keycode;
    return;
  }
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  for (const auto& g : grabs_) {
    // Lock bits are masked out, and the remaining modifiers must match exactly, so Ctrl+Shift+K
    // does not fire a Ctrl+K shortcut.
    if (g.keycode != keycode || (state & relevant) != g.modifiers) continue;
    user_time::acted(static_cast<uint32_t>(time));
    // Runs after the filter returns, so that a handler may change the grabs.
    auto* task = new std::function<void()>(g.on_press);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    held_ = keycode;
    return;
  }
}

void GlobalShortcuts::released(unsigned keycode, unsigned long time) {
  // Only the key of the shortcut that last fired is tracked; other releases are ignored.
  if (held_ != keycode) return;
  held_.reset();
  released_ = std::pair{keycode, time};
}

}  // namespace velmora::shell::gtk
