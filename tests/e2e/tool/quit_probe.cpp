// Quitting the real shell after its loop has ended: the request cannot be
// delivered, so the process must end at once with the code. The main thread
// waits for ever after the loop (as a program stuck in its shutdown would);
// only the immediate exit ends this program, and with 0, not with 3.
#include <gtk/gtk.h>

#include <cstdio>
#include <future>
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
  const int first = shell.run();
  std::printf("loop ended with %d\n", first);
  std::fflush(stdout);
  std::thread([&] { shell.quit(0); }).detach();
  std::promise<void>().get_future().wait();
  return 3;
}
