// An XEmbed system tray for the desktop tests: it owns the tray selection of
// the screen, docks every icon that asks into a row of 24 px cells along the
// top left of the screen, and prints "docked <x> <y>" (the cell's centre in
// screen pixels) for each.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int cell = 24;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x303030;
  Window tray = XCreateWindow(d, root, 0, 0, cell * 8, cell, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, tray);

  char name[64];
  std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(d, name, False);
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(d, "MANAGER", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  long horizontal = 0;
  XChangeProperty(d, tray, XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&horizontal), 1);
  XSetSelectionOwner(d, selection, tray, CurrentTime);
  if (XGetSelectionOwner(d, selection) != tray) return 1;

  // Clients that wait for a tray learn of this one.
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(d, root, False, StructureNotifyMask, &announce);
  XFlush(d);
  std::printf("tray\n");
  std::fflush(stdout);

  int docked = 0;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != 0) continue;
    // SYSTEM_TRAY_REQUEST_DOCK: the icon window comes into the next cell.
    const Window icon = static_cast<Window>(e.xclient.data.l[2]);
    const int x = docked++ * cell;
    XReparentWindow(d, icon, tray, x, 0);
    XResizeWindow(d, icon, cell, cell);
    XMapRaised(d, icon);
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    notify.xclient.data.l[3] = static_cast<long>(tray);
    XSendEvent(d, icon, False, NoEventMask, &notify);
    XFlush(d);
    std::printf("docked %d %d %lu\n", x + cell / 2, cell / 2, icon);
    std::fflush(stdout);
  }
}
