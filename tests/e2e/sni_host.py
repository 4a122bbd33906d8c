#!/usr/bin/python3
"""A StatusNotifierItem host for the desktop tests, on the session bus.

  sni_host.py serve STATE    be the watcher and a host; STATE gets "<service> <path>" of the first item
  sni_host.py props STATE    the item's Id, Title, tool tip title, Menu and icon sizes, as JSON
  sni_host.py activate STATE a left click on the icon
  sni_host.py menu STATE     the menu's entries as JSON: [[id, label, type], ...]
  sni_host.py click STATE L  clicks the menu entry labelled L
"""
import json
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


def serve(state):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item_path = "/StatusNotifierItem"
            if service.startswith("/"):
                service, item_path = sender, service
            items.append(service)
            with open(state + ".tmp", "w") as f:
                f.write(f"{service} {item_path}\n")
            os.replace(state + ".tmp", state)
            conn.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, None, None)
    GLib.MainLoop().run()


def item(state):
    with open(state) as f:
        service, path = f.read().split()
    return Gio.bus_get_sync(Gio.BusType.SESSION, None), service, path


def call(bus, service, path, iface, method, args, reply=None):
    return bus.call_sync(service, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def props(state):
    bus, service, path = item(state)
    got = call(bus, service, path, "org.freedesktop.DBus.Properties", "GetAll",
               GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})").unpack()[0]
    print(json.dumps({
        "id": got["Id"], "title": got["Title"], "tooltip": got["ToolTip"][2], "menu": got["Menu"],
        "item_is_menu": got["ItemIsMenu"],
        "icons": [[w, h, len(data)] for w, h, data in got["IconPixmap"]],
    }))


def entries(bus, service, menu):
    layout = call(bus, service, menu, "com.canonical.dbusmenu", "GetLayout",
                  GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
    out = []
    for child in layout[2]:
        cid, cprops, _ = child
        out.append([cid, cprops.get("label", ""), cprops.get("type", "standard")])
    return out


def menu_path(bus, service, path):
    return call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)").unpack()[0]


def main():
    mode, state = sys.argv[1], sys.argv[2]
    if mode == "serve":
        return serve(state)
    bus, service, path = item(state)
    if mode == "props":
        props(state)
    elif mode == "activate":
        call(bus, service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))
    elif mode == "menu":
        print(json.dumps(entries(bus, service, menu_path(bus, service, path)), ensure_ascii=False))
    elif mode == "click":
        menu = menu_path(bus, service, path)
        ids = [e[0] for e in entries(bus, service, menu) if e[1] == sys.argv[3]]
        if not ids:
            sys.exit(f"no menu entry {sys.argv[3]!r}")
        call(bus, service, menu, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))


if __name__ == "__main__":
    main()
