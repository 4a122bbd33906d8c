// Opens two windows on a probe page in real WebKitGTK web views, with the
// program's policy, schemes and command handler, and checks what the page
// reports: the policy blocks inline and foreign content, the commands answer,
// stage_image keeps its bound, and the core sees each window's own label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "commands/web_commands.hpp"
#include "main/context.hpp"
#include "main/invoke.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "desktop/desk.hpp"
#include "store/store.hpp"
#include "util/pool.hpp"

// The asset table passed to generate_context. The velmora scheme serves the windows' pages from
// the resulting context.
const velmora::main::AssetTable& webview_probe_pages();

namespace {

namespace vm = velmora::main;
namespace vs = velmora::shell;
using nlohmann::json;

constexpr const char* pixel_b64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// g_base64_decode returns an allocated buffer. It is copied into the string and freed, so the
// result owns its bytes.
std::string pixel() {
  gsize size = 0;
  guchar* bytes = g_base64_decode(pixel_b64, &size);
  std::string out(reinterpret_cast<char*>(bytes), size);
  g_free(bytes);
  return out;
}

// Counts kept by expect. main's exit status is 0 only when failures stays 0.
int failures = 0;
int checks = 0;
void expect(bool ok, const std::string& what) {
  ++checks;
  std::cout << (ok ? "ok    " : "FAIL  ") << what << "\n";
  if (!ok) ++failures;
}

// The web view somewhere inside a window (the shell may wrap it).
WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* it = children; it && !found; it = it->next) found = web_view_in(GTK_WIDGET(it->data));
  g_list_free(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "webview_probe: no display\n";
    return 2;
  }
  // mkdtemp rewrites the X's in place, so the template must be a writable array. dir then points
  // into it.
  char dir_template[] = "/tmp/velmora-probe-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 2;

  const vm::AppContext context = vm::generate_context(webview_probe_pages());
  // The shell gets a folder under the probe directory for its web data, the context whose assets
  // the pages come from, and a third field one above max_image_bytes.
  vs::gtk::GtkShell shell(
      {std::string(dir) + "/webview", &context, velmora::commands::max_image_bytes + 1, nullptr});
  velmora::desktop::Desk desk;
  auto store = velmora::store::open_at(std::string(dir) + "/data");
  velmora::util::BlockingPool pool;
  vm::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.store = store.get();
  app.desk = &desk;

  // Both schemes serve the same bytes from pixel(); only the counts differ. At the end the foreign
  // count must still be 0, which shows the page's policy stopped the request before it reached the
  // shell, and the image count must be at least 1.
  std::atomic<int> image_requests{0}, foreign_requests{0};
  const std::string png = pixel();
  shell.register_scheme("velmora", [&](std::string_view path) { return vm::serve_asset(context, path); });
  shell.register_scheme("velmora-image", [&](std::string_view) {
    ++image_requests;
    return vs::SchemeResponse{200, "image/png", png, {}};
  });
  shell.register_scheme("velmora-foreign", [&](std::string_view) {
    ++foreign_requests;
    return vs::SchemeResponse{200, "image/png", png, {}};
  });

  // Per window label as the core saw it: the ops called, and the page's report.
  std::map<std::string, std::vector<std::string>> ops;
  std::map<std::string, json> reports;
  std::map<std::string, std::vector<json>> seen;  // events as the page received them
  bool shortcut_pressed = false;
  // The labels key ops, reports, seen and window_events. done() and the final checks go through
  // this list, so a window added here is waited for and checked too.
  const std::vector<std::string> windows = {"reader-7", "note-1"};
  // A payload that would break out of any script it were pasted into.
  const json tricky = {{"text", "\"); window.hacked = true; //</script>\u2028 \xc3\xbc"}, {"n", 1}};
  // Phase two, once the pages reported: ask every window to close through
  // GTK (as the window manager's close button does), then end the web
  // process; the shell refuses the closes and reports both kinds of event.
  std::map<std::string, std::vector<vs::WindowEvent>> window_events;
  bool second_phase = false;
  // Records each event under its window. Only when every window has at least one page_gone does
  // quit(0) end run() with 0 so that the checks run. This holds even though the second phase ends
  // the web process of one view only.
  shell.set_window_event_handler([&](const std::string& label, vs::WindowEvent event) {
    window_events[label].push_back(event);
    bool all_gone = true;
    for (const auto& w : windows) {
      const auto& got = window_events[w];
      all_gone = all_gone && std::count(got.begin(), got.end(), vs::WindowEvent::page_gone) > 0;
    }
    if (all_gone) shell.quit(0);
  });
  // The second_phase flag makes this run once, although done() stays true on later calls. The
  // closes are posted to the loop and go to every top-level titled "velmora". The shell is
  // expected to refuse them, as checked after the loop. The view found last then has its web
  // process ended.
  auto start_second_phase = [&] {
    if (second_phase) return;
    second_phase = true;
    shell.post([&] {
      GList* toplevels = gtk_window_list_toplevels();
      WebKitWebView* view = nullptr;
      for (GList* it = toplevels; it; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        if (g_strcmp0(gtk_window_get_title(window), "velmora") != 0) continue;
        gtk_window_close(window);
        if (WebKitWebView* found = web_view_in(GTK_WIDGET(window))) view = found;
      }
      g_list_free(toplevels);
      if (view) webkit_web_view_terminate_web_process(view);
    });
  };
  // Ready once both windows have reported, the shortcut has fired, and each window has seen at
  // least two events (probe-echo and probe-all).
  auto done = [&] {
    if (reports.size() < windows.size() || !shortcut_pressed) return false;
    for (const auto& label : windows)
      if (seen[label].size() < 2) return false;
    return true;
  };
  // Commands other than dispatch go straight to the core. For dispatch, "report" and "event-seen"
  // are answered here with "null". Every other op is recorded and passed on, so ops for a window
  // is expected to read no-such-op and then report.
  shell.set_invoke_handler([&](vs::Invocation call, vs::Reply reply) {
    if (call.command != "dispatch") return vm::handle_invoke(app, std::move(call), std::move(reply));
    json request = json::parse(call.body, nullptr, false);
    std::string op = request.value("op", "");
    if (op == "report") {
      ops[call.label].push_back(op);
      reports[call.label] = request["args"];
      // The echo goes to the reporting window only. Once both have reported, probe-all goes to
      // every window and the shortcut is registered. xdotool then presses its keys, so the grab is
      // tested with a real key event.
      shell.emit(call.label, "probe-echo", tricky.dump());
      if (reports.size() == windows.size()) {
        shell.emit_all("probe-all", tricky.dump());
        shell.register_shortcut("<Ctrl><Alt>n", [&] {
          shortcut_pressed = true;
          if (done()) start_second_phase();
        });
        g_spawn_command_line_async("xdotool key ctrl+alt+n", nullptr);
      }
    } else if (op == "event-seen") {
      seen[call.label].push_back(request["args"]);
    } else {
      ops[call.label].push_back(op);
      return vm::handle_invoke(app, std::move(call), std::move(reply));
    }
    reply(true, "null");
    // Checked after each reply as well as in the shortcut, because either the last event-seen or
    // the key press can come last.
    if (done()) start_second_phase();
    return true;
  });

  for (const auto& label : windows) {
    vs::WindowSpec spec;
    spec.label = label;
    spec.position = {40, 40};
    spec.size = {320, 240};
    shell.create_window(spec);
    shell.show(label, false);
  }
  // Watchdog: after 90 s it quits with 3. A non-zero code from run() returns at once, skipping the
  // checks.
  g_timeout_add_seconds(90, [](gpointer data) -> gboolean {
    std::cerr << "webview_probe: no report within 90 s\n";
    static_cast<vs::gtk::GtkShell*>(data)->quit(3);
    return G_SOURCE_REMOVE;
  }, &shell);
  if (int code = shell.run(); code != 0) return code;

  for (const auto& label : windows) {
    const json& r = reports[label];
    std::cout << label << ": " << r.dump() << "\n";
    // text and ok read the "text" and "ok" fields of the report's entry under key, with "" and
    // false when absent.
    auto text = [&](const char* key) { return r[key].value("text", ""); };
    auto ok = [&](const char* key) { return r[key].value("ok", false); };
    expect(r.value("label", "") == label, label + ": the page's label is its window's");
    expect(ops[label] == std::vector<std::string>{"no-such-op", "report"},
           label + ": the core saw this window's calls under its own label");
    expect(r.value("hashedInlineScript", false), label + ": the page's hashed inline script ran");
    expect(!r.value("inlineScript", true), label + ": an inline script outside the hash list did not run");
    expect(r.value("foreignScript", "") == "error", label + ": a script from a foreign origin did not load");
    expect(!r.value("inlineHandler", true), label + ": inline event handler did not run");
    expect(!r.value("evalRan", true), label + ": eval is blocked");
    expect(r.value("inlineStyle", "") == "rgb(1, 2, 3)", label + ": style attributes apply");
    expect(r.value("dataImage", "") == "load", label + ": data: image loads");
    expect(r.value("imageScheme", "") == "load", label + ": image scheme image loads");
    expect(r.value("foreignScheme", "") == "error", label + ": image from a foreign scheme is blocked");
    expect(r.value("foreignHttp", "") == "error", label + ": image from a foreign http origin is blocked");
    // A violation counts when its line starts with the directive and the blocked URL. Both foreign
    // images must appear somewhere in the list.
    bool foreign_reported = false, http_reported = false;
    for (const auto& v : r["violations"]) {
      std::string line = v.get<std::string>();
      foreign_reported = foreign_reported || line.starts_with("img-src velmora-foreign://localhost/probe.png");
      http_reported = http_reported || line.starts_with("img-src http://127.0.0.1:9/probe.png");
    }
    expect(foreign_reported && http_reported, label + ": both foreign images raised policy violations");
    expect(!ok("dispatch") && text("dispatch") == "Unbekannte Aktion.", label + ": dispatch answers from the router");
    expect(!ok("stageJson") && text("stageJson") == "Bilddaten fehlen.", label + ": stage_image refuses JSON");
    // On success the staged image's answer is JSON text. The id must be 36 characters long, and
    // the size must match the 1 × 1 that the check reads.
    json staged = ok("stageBlob") ? json::parse(text("stageBlob"), nullptr, false) : json();
    expect(staged.is_object() && staged.value("width", 0) == 1 && staged.value("height", 0) == 1 &&
               staged.value("id", "").size() == 36,
           label + ": a PNG file staged through the page is stored (" + text("stageBlob") + ")");
    expect(!ok("stageOverLimit") && text("stageOverLimit") == "Das Bild ist zu gross.",
           label + ": stage_image refuses 50331649 bytes");
    expect(text("stageAtLimit") != "Das Bild ist zu gross." && text("stageAtLimit") != "Bilddaten fehlen.",
           label + ": stage_image passes 50331648 bytes on (" + text("stageAtLimit") + ")");
    expect(!ok("setSize"), label + ": a shell command outside the grant is refused");
    expect(ok("innerSize"), label + ": a granted shell command answers");
  }
  // Names are sorted, so arrival order does not matter. Needing exactly these two names means a
  // duplicate or missing event fails.
  for (const auto& label : windows) {
    std::vector<std::string> names;
    bool intact = true;
    for (const auto& event : seen[label]) {
      names.push_back(event.value("name", ""));
      intact = intact && event["payload"] == tricky && !event.value("hacked", true);
    }
    std::sort(names.begin(), names.end());
    expect(names == std::vector<std::string>{"probe-all", "probe-echo"},
           label + ": got its own event and the one to every window, once each");
    expect(intact, label + ": event payloads arrive as data, byte for byte");
  }
  expect(shortcut_pressed, "the global shortcut fired on its key press");
  // After the refused close and the ended process, each window must have reported the close once
  // and page_gone at least once, and must still exist and be visible.
  for (const auto& label : windows) {
    const auto& got = window_events[label];
    expect(std::count(got.begin(), got.end(), vs::WindowEvent::close_requested) == 1,
           label + ": the close request was reported once");
    expect(std::count(got.begin(), got.end(), vs::WindowEvent::page_gone) >= 1,
           label + ": the end of its page's process was reported");
    expect(shell.has_window(label) && shell.is_visible(label), label + ": the refused close left the window open");
  }
  expect(foreign_requests == 0, "the foreign scheme never got a request");
  expect(image_requests >= 1, "the image scheme served its image");
  std::cout << checks - failures << " passed, " << failures << " failed\n";
  return failures == 0 ? 0 : 1;
}
