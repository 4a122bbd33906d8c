// The yardstick of the memory benchmark (bench/memory.sh): a bare WebKitGTK
// program with the given number of windows, each a web view related to the
// first (one shared web process), transparent, painting as the program does
// (on the CPU where there is no GPU), showing a small page. Prints "ready"
// once every page has loaded.
//   bench_bare_webviews <windows> <data folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/render_environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int pending = 0;

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--pending == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  velmora::shell::gtk::prepare_render_environment();
  if (argc != 3 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: bench_bare_webviews <windows> <data folder> (needs a display)\n");
    return 2;
  }
  const int windows = std::atoi(argv[1]);
  const std::string base = argv[2];
  const std::string cache = base + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();

  const char* page =
      "<!doctype html><html><body style='margin:0;background:#0a1322;color:#fff;font:16px sans-serif'>"
      "<p style='padding:16px'>velmora</p></body></html>";
  WebKitWebView* first = nullptr;
  pending = windows;
  for (int i = 0; i < windows; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_widget_set_app_paintable(window, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 235);
    gtk_window_move(GTK_WINDOW(window), 40 + 30 * i, 40 + 30 * i);
    GtkWidget* view = first ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings, nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    if (!first) first = WEBKIT_WEB_VIEW(view);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
