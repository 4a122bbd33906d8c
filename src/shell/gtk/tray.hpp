#pragma once
// The tray icon: a StatusNotifierItem on the session bus with its menu
// exported through dbusmenu (Activate is the left click); an XEmbed tray
// icon while no StatusNotifierItem host is registered. A desktop with
// neither shows nothing, and the program runs on.
#include <map>
#include <memory>
#include <string>

#include "shell/shell.hpp"
#include "shell/tray.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace velmora::shell::gtk {

class GtkTray : public Tray {
 public:
  // `shell` runs the main-thread work of set_text.
  explicit GtkTray(Shell& shell);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  void build(TraySpec spec) override;
  void set_text(const std::string& item_id, const std::string& text) override;

  // Main thread, called by the bus and the widgets.
  void icon_event(TrayIconEvent event);
  void menu_event(const std::string& item_id);
  void popup_menu();
  void watcher_appeared();
  void watcher_vanished();
  void registered(bool host);  // the watcher took the item; whether a host shows it
  GVariant* property(const char* name);

 private:
  void export_item();
  void show_embedded(bool show);

  Shell& shell_;
  TraySpec spec_;
  GdkPixbuf* icon_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  unsigned object_id_ = 0;
  unsigned watch_id_ = 0;
  unsigned host_signal_ = 0;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::map<std::string, DbusmenuMenuitem*> exported_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* popup_ = nullptr;
  std::map<std::string, GtkWidget*> popup_items_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora::shell::gtk
