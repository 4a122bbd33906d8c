#include "shell/gtk/tray.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <filesystem>

#include "shell/gtk/user_time.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// A session bus only where one is running: without an address GLib would
// start a bus of its own for us.
GDBusConnection* session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  bool known = address && *address;
  if (!known) known = std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus");
  if (!known) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

// The icon as StatusNotifierItem pixmaps want it: ARGB32 in network byte order.
GVariant* pixmaps(GdkPixbuf* icon) {
  int w = gdk_pixbuf_get_width(icon), h = gdk_pixbuf_get_height(icon);
  int stride = gdk_pixbuf_get_rowstride(icon), channels = gdk_pixbuf_get_n_channels(icon);
  bool alpha = gdk_pixbuf_get_has_alpha(icon);
  const guchar* src = gdk_pixbuf_read_pixels(icon);
  GVariantBuilder bytes;
  g_variant_builder_init(&bytes, G_VARIANT_TYPE("ay"));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = src + y * stride + x * channels;
      g_variant_builder_add(&bytes, "y", alpha ? p[3] : 0xff);
      for (int c = 0; c < 3; ++c) g_variant_builder_add(&bytes, "y", p[c]);
    }
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&list, "(iiay)", w, h, &bytes);
  return g_variant_builder_end(&list);
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* tray = static_cast<GtkTray*>(data);
  std::string name = method;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The host's click carries no time.
  if (name == "Activate" || name == "SecondaryActivate") user_time::acted(0);
  if (name == "Activate") tray->icon_event({TrayAction::up, TrayButton::left});
  else if (name == "SecondaryActivate") tray->icon_event({TrayAction::up, TrayButton::middle});
  else if (name == "ContextMenu") tray->popup_menu();
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                      gpointer data) {
  return static_cast<GtkTray*>(data)->property(name);
}

const GDBusInterfaceVTable kItemTable = {on_method, on_property, nullptr, {}};

GDBusNodeInfo* item_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return info;
}

void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<GtkTray*>(data)->watcher_appeared();
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  static_cast<GtkTray*>(data)->watcher_vanished();
}

void on_host_registered(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
  static_cast<GtkTray*>(data)->registered(true);
}

void on_exported_item(DbusmenuMenuitem* item, guint, gpointer data) {
  auto* tray = static_cast<GtkTray*>(data);
  // The host's time need not be the X server's (a Wayland host's is not).
  user_time::acted(0);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmora-id"));
  if (id) tray->menu_event(id);
}

void on_popup_item(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<GtkTray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmora-id"));
  if (id) tray->menu_event(id);
}

TrayButton button_of(guint button) {
  return button == 1 ? TrayButton::left : button == 2 ? TrayButton::middle : TrayButton::right;
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto action = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS ? TrayAction::double_click
                                                                                       : TrayAction::down;
  static_cast<GtkTray*>(data)->icon_event({action, button_of(event->button)});
  return FALSE;
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  user_time::acted(event->time);
  static_cast<GtkTray*>(data)->icon_event({TrayAction::up, button_of(event->button)});
  return FALSE;
}

void on_popup(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<GtkTray*>(data)->popup_menu(); }

}  // namespace

GtkTray::GtkTray(Shell& shell) : shell_(shell) {}

GtkTray::~GtkTray() {
  *alive_ = false;
  if (bus_) {
    if (host_signal_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_);
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    g_object_unref(bus_);
  }
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (menu_server_) g_object_unref(menu_server_);
  if (menu_root_) g_object_unref(menu_root_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_) g_object_unref(status_icon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (popup_) gtk_widget_destroy(popup_);
  if (icon_) g_object_unref(icon_);
}

void GtkTray::build(TraySpec spec) {
  spec_ = std::move(spec);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool decoded = gdk_pixbuf_loader_write(loader, spec_.png.data(), spec_.png.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  if (decoded && gdk_pixbuf_loader_get_pixbuf(loader))
    icon_ = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  else if (!error)
    gdk_pixbuf_loader_close(loader, nullptr);
  std::string why = error ? error->message : "no image";
  if (error) g_error_free(error);
  g_object_unref(loader);
  if (!icon_) throw util::Failure("the tray icon image cannot be decoded: " + why);

  popup_ = gtk_menu_new();
  g_object_ref_sink(popup_);
  for (const auto& item : spec_.menu) {
    GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.id.empty()) {
      g_object_set_data_full(G_OBJECT(widget), "velmora-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_popup_item), this);
      popup_items_[item.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popup_), widget);
  }
  gtk_widget_show_all(popup_);


  bus_ = session_bus();
  if (!bus_) {
    show_embedded(true);
    return;
  }
  export_item();
}

void GtkTray::export_item() {
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, item_info()->interfaces[0], &kItemTable, this,
                                                 nullptr, nullptr);
  menu_root_ = dbusmenu_menuitem_new();
  for (const auto& item : spec_.menu) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    if (item.id.empty()) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
      g_object_set_data_full(G_OBJECT(entry), "velmora-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_exported_item), this);
      exported_[item.id] = entry;
    }
    dbusmenu_menuitem_child_append(menu_root_, entry);
    g_object_unref(entry);
  }
  menu_server_ = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(menu_server_, menu_root_);
  host_signal_ = g_dbus_connection_signal_subscribe(bus_, kWatcher, kWatcher, "StatusNotifierHostRegistered", nullptr,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                             on_watcher_vanished, this, nullptr);
}

namespace {

// A bus call whose answer may come after the tray is gone.
struct Pending {
  GtkTray* tray;
  std::shared_ptr<bool> alive;
  bool live() const { return *alive; }
};

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  bool shown = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    shown = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  if (pending->live()) pending->tray->registered(shown);
}

void on_register_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!pending->live()) {
    if (reply) g_variant_unref(reply);
    return;
  }
  if (!reply) {
    pending->tray->registered(false);
    return;
  }
  g_variant_unref(reply);
  // Taken by the watcher; shown only when some host shows registered items.
  g_dbus_connection_call(G_DBUS_CONNECTION(source), kWatcher, "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_host_answer, pending.release());
}

}  // namespace

void GtkTray::watcher_appeared() {
  const char* name = g_dbus_connection_get_unique_name(bus_);
  g_dbus_connection_call(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_register_answer,
                         new Pending{this, alive_});
}

void GtkTray::watcher_vanished() { show_embedded(true); }

void GtkTray::registered(bool host) { show_embedded(!host); }

void GtkTray::show_embedded(bool show) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Made when first needed: a status icon docks into an XEmbed tray as soon as it exists.
  if (!status_icon_ && show) {
    status_icon_ = GTK_STATUS_ICON(g_object_new(GTK_TYPE_STATUS_ICON, "pixbuf", icon_, "title", spec_.tooltip.c_str(),
                                                "tooltip-text", spec_.tooltip.c_str(), nullptr));
    g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(on_popup), this);
  }
  if (status_icon_ && gtk_status_icon_get_visible(status_icon_) != show) gtk_status_icon_set_visible(status_icon_, show);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

GVariant* GtkTray::property(const char* name) {
  std::string n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(spec_.id.c_str());
  if (n == "Title") return g_variant_new_string(spec_.tooltip.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string("");
  if (n == "IconPixmap") return pixmaps(icon_);
  if (n == "ToolTip") {
    GVariant* empty = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    return g_variant_new("(s@a(iiay)ss)", "", empty, spec_.tooltip.c_str(), "");
  }
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void GtkTray::icon_event(TrayIconEvent event) {
  if (spec_.on_icon) spec_.on_icon(event);
}

void GtkTray::menu_event(const std::string& item_id) {
  if (spec_.on_menu) spec_.on_menu(item_id);
}

void GtkTray::popup_menu() {
  if (popup_) gtk_menu_popup_at_pointer(GTK_MENU(popup_), nullptr);
}

void GtkTray::set_text(const std::string& item_id, const std::string& text) {
  shell_.invoke([&] {
    auto widget = popup_items_.find(item_id);
    if (widget == popup_items_.end()) throw util::Failure("tray item `" + item_id + "` not found");
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget->second), text.c_str());
    auto exported = exported_.find(item_id);
    if (exported != exported_.end())
      dbusmenu_menuitem_property_set(exported->second, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  });
}

}  // namespace velmora::shell::gtk
