#include "shell/gtk/test_control.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/page_channel.hpp"

namespace velmora::shell::gtk {

namespace {

struct Control {
  GtkShell* shell;
  int fd;
  std::string pending;
};

constexpr const char* page_state_script = R"js(
const focused = document.activeElement;
return JSON.stringify({
  selection: String(document.getSelection() ?? ''),
  selectionType: document.getSelection()?.type ?? 'None',
  focus: focused && focused !== document.body ? focused.localName + '.' + focused.className : '',
  fields: [...document.querySelectorAll('input:not([type=range]), textarea')].map((f) => f.value),
  cards: document.querySelectorAll('[data-card]').length,
  top: document.querySelector('[data-card]')?.getAttribute('data-card') ?? null,
  nodes: document.getElementsByTagName('*').length,
});
)js";

// The centre of the first element the selector finds, as shares of the
// page's width and height: a place to click at whatever the zoom.
constexpr const char* where_script = R"js(
const found = document.querySelector(selector);
if (!found) return 'none';
const r = found.getBoundingClientRect();
return ((r.left + r.width / 2) / innerWidth) + ' ' + ((r.top + r.height / 2) / innerHeight);
)js";

// Prints the page's answer after the line's prefix ("velmora-page <label>").
void print_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> prefix(static_cast<std::string*>(data));
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!value) return;
  char* text = jsc_value_to_string(value);
  std::printf("%s %s\n", prefix->c_str(), text);
  std::fflush(stdout);
  g_free(text);
  g_object_unref(value);
}

// What the program's own process holds: the bytes malloc has handed out and
// not got back (every arena, and the blocks it mapped on their own), and the
// shell's windows, shown or not.
void print_memory(GtkShell& shell) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("velmora-memory heap=%zu windows=%zu\n", heap.uordblks + heap.hblkhd, shell.labels().size());
  std::fflush(stdout);
}

void run_line(GtkShell& shell, const std::string& line) {
  if (line == "memory") return print_memory(shell);
  auto first = line.find(' ');
  if (first != std::string::npos && line.substr(first + 1) == "page-state") {
    std::string label = line.substr(0, first);
    if (WebKitWebView* view = shell.web_view(label))
      call_page_function(view, page_state_script, {}, print_answer, new std::string("velmora-page " + label));
    return;
  }
  auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
  if (second == std::string::npos) return;
  WebKitWebView* view = shell.web_view(line.substr(0, first));
  if (!view) return;
  const std::string_view text = line;
  if (text.substr(first + 1, second - first - 1) == "where") {
    call_page_function(view, where_script, {{"selector", text.substr(second + 1)}}, print_answer,
                       new std::string("velmora-where " + line.substr(0, first)));
    return;
  }
  call_page_function(
      view,
      "window.__VELMORA_INTERNALS__.invoke('dispatch', {op, args: JSON.parse(args)}).catch(() => {}); return null;",
      {{"op", text.substr(first + 1, second - first - 1)}, {"args", text.substr(second + 1)}});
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
