// Restores two pinned notes through the window manager on the real GTK
// shell and reports their pages ready (the page does not yet do it itself).
// Prints "shown <label>" for each and then the primary work area:
//   work <scale> <x> <y> <width> <height>
// and keeps running until killed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "desktop/desktop.hpp"
#include "main/app.hpp"
#include "main/context.hpp"
#include "main/invoke.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "store/store.hpp"
#include "util/pool.hpp"

namespace fs = std::filesystem;
using namespace velmora;

int main(int argc, char** argv) {
  setenv("GDK_BACKEND", "x11", 1);
  const char* dir = std::getenv("VELMORA_DATA_DIR");
  if (!dir || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desk_windows: needs VELMORA_DATA_DIR and a display\n");
    return 2;
  }
  const fs::path data = dir;
  static const main::AppContext context = main::generate_context(main::embedded_assets());
  shell::gtk::GtkShell shell({data / "webview", &context, 64u << 20, nullptr});
  desktop::Desk desk;
  std::unique_ptr<store::Store> notes = store::open_at(data);
  util::BlockingPool pool;
  main::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.store = notes.get();
  app.desk = &desk;
  shell.register_scheme(std::string(main::page_scheme),
                        [](std::string_view path) { return main::serve_asset(context, path); });
  shell.set_invoke_handler([&app](shell::Invocation call, shell::Reply reply) {
    return main::handle_invoke(app, std::move(call), std::move(reply));
  });

  std::vector<int64_t> pinned;
  for (const char* title : {"Eins", "Zwei"}) {
    store::Edit edit;
    edit.title = title;
    edit.body = std::string("Notiz ") + title;
    edit.source = "typed";
    int64_t id = store::save_note(*notes, edit, false).id;
    store::set_pinned(*notes, id, true);
    pinned.push_back(id);
  }
  app.ready = true;
  pool.spawn([&app, pinned] {
    desktop::startup_restore_task(app, pinned);
    for (int64_t id : pinned) {
      auto label = desktop::note_window_label(app, id);
      if (!label) {
        std::fprintf(stderr, "desk_windows: note %lld has no window\n", (long long)id);
        continue;
      }
      desktop::window_ready(app, *label, id);
      std::printf("shown %s\n", label->c_str());
    }
    auto work = app.shell->work_area(app.shell->primary_monitor());
    std::printf("work %g %d %d %d %d\n", work.scale, work.x, work.y, work.width, work.height);
    std::fflush(stdout);
  });
  return shell.run();
}
