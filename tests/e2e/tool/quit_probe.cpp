// Quitting the real shell after its loop has ended: the program is on its way
// out already and finishes the work it took on, so the request changes
// nothing. Past the loop, the main thread waits for a worker that is still
// writing; the worker asks to quit (as a page taken as gone too late would)
// and only then finishes its write. The program must end with the loop's
// code, 5, after the write, not with the late request's 0 before it.
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "shell/gtk/gtk_shell.hpp"
#include "support/temp_dir.hpp"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "quit_probe: no display\n");
    return 2;
  }
  velmora::testing::TempDir web("velmora-quit");
  velmora::shell::gtk::GtkShell shell({web.path(), nullptr, 1024, nullptr});
  shell.post([&] { shell.quit(5); });
  const int code = shell.run();
  std::printf("loop ended with %d\n", code);
  std::fflush(stdout);
  std::thread writer([&] {
    shell.quit(0);
    std::printf("the write after the late quit finished\n");
    std::fflush(stdout);
  });
  writer.join();
  return code;
}
