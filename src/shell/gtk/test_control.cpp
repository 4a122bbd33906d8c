#include "shell/gtk/test_control.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gtk_shell.hpp"

namespace velmora::shell::gtk {

namespace {

struct Control {
  GtkShell* shell;
  int fd;
  std::string pending;
};

void run_line(GtkShell& shell, const std::string& line) {
  auto first = line.find(' ');
  auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
  if (second == std::string::npos) return;
  WebKitWebView* view = shell.web_view(line.substr(0, first));
  if (!view) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "op", "s", line.substr(first + 1, second - first - 1).c_str());
  g_variant_dict_insert(&args, "args", "s", line.substr(second + 1).c_str());
  webkit_web_view_call_async_javascript_function(
      view,
      "window.__VELMORA_INTERNALS__.invoke('dispatch', {op, args: JSON.parse(args)}).catch(() => {}); return null;",
      -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Control*>(data);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) c->pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t end = 0;
  while ((end = c->pending.find('\n')) != std::string::npos) {
    std::string line = c->pending.substr(0, end);
    c->pending.erase(0, end + 1);
    run_line(*c->shell, line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void start_test_control(GtkShell& shell, const std::string& fifo) {
  // Opened for writing too, so that writers coming and going never end the input.
  int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  g_unix_fd_add(fd, G_IO_IN, on_input, new Control{&shell, fd, {}});
}

}  // namespace velmora::shell::gtk
