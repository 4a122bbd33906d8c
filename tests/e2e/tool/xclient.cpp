// Another program on the test desktop, for the desktop tests:
//   xclient fullscreen            a window that asks to be full screen; prints its id
//   xclient window X Y W H RRGGBB a plain coloured window; prints its id, then
//                                 "key <keysym>" for each key pressed in it
//   xclient grab KEY...           holds global key grabs ("ctrl+alt+n", "ctrl+alt+shift+n")
//   xclient hold SECONDS          takes the pointer on the root window with no button
//                                 held, as a launcher or a screenshot tool does, and
//                                 lets it go after the seconds; prints "held" once taken
//   xclient shapes ID SECONDS     prints "<ms> <x> <width>" for each change of the
//                                 window's shape (its bounding extents), with the
//                                 server's time stamps, until x comes back to 0
//                                 (a slide's end) or the seconds have passed
//   xclient churn SECONDS         makes and destroys unmapped windows without a
//                                 pause, as a busy desktop does, for the seconds
//   xclient tell ID X Y W H       tells the window it lies at X Y in W × H (a
//                                 synthetic ConfigureNotify), as a window manager
//                                 does; a late answer to a request made before
// Each runs until it is ended (or its seconds have passed).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

Display* dpy = nullptr;

Window plain_window(int x, int y, int w, int h, unsigned long colour) {
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, 0, 0, colour);
  XClassHint hint{const_cast<char*>("xclient"), const_cast<char*>("xclient")};
  XSetClassHint(dpy, win, &hint);
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = x;
  size.y = y;
  size.width = w;
  size.height = h;
  XSetWMNormalHints(dpy, win, &size);
  XStoreName(dpy, win, "xclient");
  return win;
}

[[noreturn]] void serve() {
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
  }
}

int fullscreen() {
  const int s = DefaultScreen(dpy);
  Window win = plain_window(0, 0, 640, 480, 0x202020);
  Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
  Atom full = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(dpy, win, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full), 1);
  (void)s;
  XMapWindow(dpy, win);
  XFlush(dpy);
  std::printf("0x%lx\n", win);
  std::fflush(stdout);
  serve();
}

int window(int x, int y, int w, int h, const char* colour) {
  Window win = plain_window(x, y, w, h, std::strtoul(colour, nullptr, 16));
  XSelectInput(dpy, win, KeyPressMask);
  XMapWindow(dpy, win);
  XFlush(dpy);
  std::printf("0x%lx\n", win);
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != KeyPress) continue;
    const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
    std::printf("key %s\n", name ? name : "?");
    std::fflush(stdout);
  }
}

int grab(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    std::string key = argv[i];
    unsigned mods = 0;
    if (key.find("ctrl+") != std::string::npos) mods |= ControlMask;
    if (key.find("alt+") != std::string::npos) mods |= Mod1Mask;
    if (key.find("shift+") != std::string::npos) mods |= ShiftMask;
    KeySym sym = XStringToKeysym(key.substr(key.rfind('+') + 1).c_str());
    KeyCode code = XKeysymToKeycode(dpy, sym);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XGrabKey(dpy, code, mods | lock, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(dpy, False);
  std::printf("grabbed\n");
  std::fflush(stdout);
  serve();
}

int hold(double seconds) {
  const int taken = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask | ButtonReleaseMask,
                                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (taken != GrabSuccess) {
    std::fprintf(stderr, "xclient: the pointer was not taken (%d)\n", taken);
    return 1;
  }
  XSync(dpy, False);
  std::printf("held\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  XUngrabPointer(dpy, CurrentTime);
  XSync(dpy, False);
  return 0;
}

int shapes(Window win, double seconds) {
  XShapeSelectInput(dpy, win, ShapeNotifyMask);
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(dpy, &event_base, &error_base)) return 1;
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool moved = false;
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != event_base + ShapeNotify) continue;
      auto* s = reinterpret_cast<XShapeEvent*>(&e);
      if (s->kind != ShapeBounding) continue;
      std::printf("%lu %d %d\n", static_cast<unsigned long>(s->time), s->x, s->width);
      std::fflush(stdout);
      if (s->x != 0) moved = true;
      else if (moved) return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

int churn(double seconds) {
  // A ring of windows: the oldest goes as a new one comes, every 10 ms, so
  // that a good share of the looks at the tree see one go while they look.
  Window ring[16];
  for (Window& one : ring) one = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  XSync(dpy, False);
  std::printf("churning\n");
  std::fflush(stdout);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (std::size_t i = 0; std::chrono::steady_clock::now() < end; i = (i + 1) % 16) {
    XDestroyWindow(dpy, ring[i]);
    ring[i] = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

int tell(Window win, int x, int y, int w, int h) {
  XEvent e{};
  e.xconfigure.type = ConfigureNotify;
  e.xconfigure.display = dpy;
  e.xconfigure.event = win;
  e.xconfigure.window = win;
  e.xconfigure.x = x;
  e.xconfigure.y = y;
  e.xconfigure.width = w;
  e.xconfigure.height = h;
  e.xconfigure.above = None;
  if (!XSendEvent(dpy, win, False, StructureNotifyMask, &e)) return 1;
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !(dpy = XOpenDisplay(nullptr))) {
    std::fprintf(stderr, "usage: xclient fullscreen | window X Y W H RRGGBB | grab KEY... | hold SECONDS | shapes ID SECONDS | churn SECONDS | tell ID X Y W H\n");
    return 2;
  }
  std::string what = argv[1];
  if (what == "fullscreen") return fullscreen();
  if (what == "window" && argc == 7)
    return window(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
  if (what == "grab") return grab(argc - 2, argv + 2);
  if (what == "hold" && argc == 3) return hold(std::atof(argv[2]));
  if (what == "shapes" && argc == 4) return shapes(std::strtoul(argv[2], nullptr, 0), std::atof(argv[3]));
  if (what == "churn" && argc == 3) return churn(std::atof(argv[2]));
  if (what == "tell" && argc == 7)
    return tell(std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                std::atoi(argv[6]));
  std::fprintf(stderr, "xclient: unknown request %s\n", what.c_str());
  return 2;
}
