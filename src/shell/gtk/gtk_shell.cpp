/*
 * Runs the GTK main loop and every web view window of the program, keyed by label, each with its
 * toplevel, WebKit view and content manager. Public calls may come from any thread: on_main runs
 * the work directly on the main thread, or queues it with post and hands it to main_calls_. Load
 * events from each view feed page_loads_, whose earliest deadline drives one GLib timeout that is
 * re-armed after every step. order_ mirrors the labels under mutex_ for readers on other threads.
 * Positions and sizes cross between physical pixels and GDK units through the widget's integer
 * scale factor.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>

#include "shell/gtk/input_idle.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/gtk/platform.hpp"
#include "shell/gtk/popup_tooltips.hpp"
#include "shell/gtk/text_faces.hpp"
#include "shell/gtk/units.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/gtk/window_size.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {

// Runs a posted closure once and ends its source. Any exception is swallowed so the main loop
// keeps going. drop_task, registered as the destroy notify, deletes the heap copy once GLib lets
// the source go.
gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (...) {
    // A posted closure reports its own failures; the loop survives.
  }
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// New-window requests are always refused. A navigation passes only if its URI starts with
// page_origin plus "/", so the slash keeps out a URI whose host merely begins with the origin's
// text. A navigation without a URI is refused too. Every other decision type returns FALSE, which
// leaves it to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // The page stays on our origin: no navigation elsewhere, no new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string prefix = std::string(main::page_origin) + "/";
    if (!uri || !std::string_view(uri).starts_with(prefix)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Three of WebKit's load events become PageLoadWatch steps, each traced with the label. Redirects
// and any other event are ignored.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<GtkShell::Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      w->shell->trace("load started " + w->label);
      return w->shell->page_step(*w, PageLoadWatch::Step::started);
    case WEBKIT_LOAD_COMMITTED:
      w->shell->trace("load committed " + w->label);
      return w->shell->page_step(*w, PageLoadWatch::Step::committed);
    case WEBKIT_LOAD_FINISHED:
      w->shell->trace("loaded " + w->label + " " + (uri ? uri : ""));
      return w->shell->page_step(*w, PageLoadWatch::Step::finished);
    default:
      return;
  }
}

// A cancelled load only tells the watch that the attempt was cancelled, and returning FALSE leaves
// WebKit's default handling in place. Any other failure returns TRUE, so WebKit does not show its
// own error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<GtkShell::Window*>(data);
  // A load given up for the next one is no failure of the page.
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  w->shell->page_failed(*w, std::string(uri ? uri : "") + ": " + (error ? error->message : "?"), cancelled);
  // No error page in its place: the window only ever shows its own page, loaded again.
  return !cancelled;
}

// Returning TRUE stops GTK's default destroy, so the window stays until destroy_window removes it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // Refused: the program decides what a close request means.
  auto* w = static_cast<GtkShell::Window*>(data);
  w->shell->window_event(w->label, WindowEvent::close_requested);
  return TRUE;
}

// The web process behind the view has ended. page_gone informs the watch and re-arms the timer
// before it passes page_gone on to the program.
void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<GtkShell::Window*>(data);
  w->shell->trace("page gone " + w->label + " " + std::to_string(static_cast<int>(reason)));
  w->shell->page_gone(*w);
}

// A MonitorId is the GdkMonitor pointer cast to an integer. Looking it up among the monitors
// attached now means that an id of a monitor since unplugged gives nullptr instead of a stale
// pointer.
GdkMonitor* monitor_by_id(MonitorId id) {
  GdkDisplay* display = gdk_display_get_default();
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (reinterpret_cast<MonitorId>(m) == id) return m;
  }
  return nullptr;
}

// max(dpi, 96) / 96, with GDK's integer window scale on top.
double dpi_scale(GdkMonitor* monitor) {
  // Example: a resolution of 144 on a monitor with scale factor 2 gives 1.5 × 2 = 3.0. A
  // resolution of 96 or below, including a negative "unset" value, gives 1.0 before the factor is
  // applied.
  double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  double scale = std::max(dpi, 96.0) / 96.0;
  return monitor ? scale * gdk_monitor_get_scale_factor(monitor) : scale;
}

// Clamped to at least 1, so the divisions by it in sizes and moves never divide by zero.
int window_scale(GtkWidget* w) { return std::max(1, gtk_widget_get_scale_factor(w)); }

}  // namespace

// The watch gets three callbacks: load_page to start each attempt, a log line to stderr, and a
// page_given_up window event when it stops trying.
GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)),
      main_id_(std::this_thread::get_id()),
      page_loads_(
          options_.page_load_bounds, [this](const std::string& label, int attempt) { load_page(label, attempt); },
          [](const std::string& line) { std::fprintf(stderr, "velmora: %s\n", line.c_str()); },
          // Nothing will show in it: the window manager lets it go, and a
          // later open makes it anew.
          [this](const std::string& label) { window_event(label, WindowEvent::page_given_up); }) {
  // Website data lives under webview_dir and the cache under its "cache" subdirectory. The context
  // keeps its own reference to the data manager, so this one is released right away.
  std::string base = options_.webview_dir.string();
  std::string cache = (options_.webview_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // With the memory cache on, every page shares one copy of each script chunk
  // and of the icon sprite; the viewer model would load the sprite again for
  // every icon name on every page (about 5 MB with six pages open).
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Registered on the shared context before any view exists, so every page can reach the IPC
  // scheme from its first load.
  register_ipc_scheme(*this, web_context_);

  // One settings object is shared by all views and released in the destructor.
  settings_ = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings_, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
  // Pages never navigate back: nothing to keep for it.
  webkit_settings_set_enable_page_cache(settings_, FALSE);
  // Test builds trace: the pages' console goes to the output too.
  if (options_.trace) webkit_settings_set_enable_write_console_messages_to_stdout(settings_, TRUE);
  page_style_ = text_face_style(font_family_installed);
  platform_ = std::make_unique<GtkPlatform>(*this);
  input_idle_ = std::make_unique<InputIdle>();
}

// The timer goes first, so on_page_load_due cannot fire into a shell being torn down. The platform
// forgets each label before the widgets are destroyed. The settings and context are released last,
// after the views that use them are gone.
GtkShell::~GtkShell() {
  if (page_load_timer_) g_source_remove(page_load_timer_);
  for (auto& [label, w] : windows_) platform_->forget(label);
  for (auto& [label, w] : windows_)
    if (w->window) gtk_widget_destroy(w->window);
  windows_.clear();
  platform_.reset();
  if (settings_) g_object_unref(settings_);
  if (web_context_) g_object_unref(web_context_);
}

// Blocks in gtk_main until gtk_main_quit, then returns the exit code that quit stored.
int GtkShell::run() {
  gtk_main();
  // Closures queued before this point still run, so that no thread stays
  // waiting for the main thread; later ones are refused.
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // At most 10000 non-blocking rounds, so sources that keep re-adding themselves cannot stall the
  // exit.
  for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  return exit_code_;
}

void GtkShell::trace(const std::string& line) const {
  if (options_.trace) options_.trace(line);
}

// --- page loads

void GtkShell::load_page(const std::string& label, int attempt) {
  // Called by the watch for each attempt. A window destroyed since then is skipped.
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The lose_load option can swallow an attempt. The view is then never asked to load, so no
  // events come back for that attempt.
  if (options_.lose_load && options_.lose_load(label, attempt)) return;
  // Every attempt loads index.html from the page origin again, whatever the view showed before.
  webkit_web_view_load_uri(it->second->view, (std::string(main::page_origin) + "/index.html").c_str());
}

// Each step is stamped with the current time. The timer is re-armed because the step may have
// moved the watch's next deadline.
void GtkShell::page_step(Window& w, PageLoadWatch::Step step) {
  page_loads_.step(w.label, step, PageLoadWatch::Clock::now());
  arm_page_load_timer();
}

void GtkShell::page_failed(Window& w, const std::string& why, bool cancelled) {
  // A cancellation is neither traced nor followed by a new timer.
  if (cancelled) return page_loads_.cancelled(w.label);
  trace("load failed " + w.label + " " + why);
  page_loads_.failed(w.label, why, PageLoadWatch::Clock::now());
  arm_page_load_timer();
}

void GtkShell::page_gone(Window& w) {
  page_loads_.gone(w.label);
  arm_page_load_timer();
  window_event(w.label, WindowEvent::page_gone);
}

// May be called from any thread. The work runs on the main thread, and an unknown label is
// ignored.
void GtkShell::reload_page(std::string_view label) {
  on_main([&] {
    if (!windows_.count(label)) return;
    trace("reload " + std::string(label));
    page_loads_.reload(label, PageLoadWatch::Clock::now());
    arm_page_load_timer();
  });
}

// Only one timeout ever exists: it is removed and re-added so that it always matches the watch's
// earliest deadline, and with no deadline there is none. ceil rounds up so it never fires early. A
// deadline 2.3 ms away waits 3 ms, and one already past waits 0 ms, firing on the next loop round.
void GtkShell::arm_page_load_timer() {
  if (page_load_timer_) g_source_remove(page_load_timer_);
  page_load_timer_ = 0;
  auto next = page_loads_.next_deadline();
  if (!next) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - PageLoadWatch::Clock::now());
  page_load_timer_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, wait.count())), on_page_load_due, this);
}

int GtkShell::on_page_load_due(void* data) {
  auto& shell = *static_cast<GtkShell*>(data);
  // Cleared before the re-arm. Otherwise arm_page_load_timer would remove this source while it is
  // running, though returning G_SOURCE_REMOVE already ends it.
  shell.page_load_timer_ = 0;
  shell.page_loads_.tick(PageLoadWatch::Clock::now());
  shell.arm_page_load_timer();
  return G_SOURCE_REMOVE;
}

// --- threads

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

// Checked and queued under one lock, so no closure can slip in after run() or display_gone has set
// stopped_. Returns false when refused. Closures run at default priority, alongside ordinary
// events rather than after them as idle-priority sources would.
bool GtkShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), drop_task);
  return true;
}

void GtkShell::invoke(std::function<void()> task) {
  // On the main thread the task runs at once, since queueing it and then waiting would block the
  // loop on itself.
  if (is_main_thread()) return task();
  // Other threads hand the task to main_calls_ together with post as the way to queue it, so a
  // refused post is handled there.
  main_calls_.run([this](std::function<void()> closure) { return post(std::move(closure)); }, task);
}

// Called when the display is lost. Afterwards post refuses every closure, just as after run().
void GtkShell::display_gone() {
  // Released first: a call refused from here on is known as refused for the loss.
  main_calls_.release(is_main_thread());
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

// For a non-void result, the work writes into a local optional through the by-reference lambda,
// and the value is moved out once invoke returns.
template <typename Work>
auto GtkShell::on_main(Work work) -> decltype(work()) {
  using Result = decltype(work());
  if constexpr (std::is_void_v<Result>) {
    invoke(work);
  } else {
    std::optional<Result> result;
    invoke([&] { result = work(); });
    return std::move(*result);
  }
}

// Posted even from the main thread, so the quit takes effect after the current handler finishes.
// Once run() has set stopped_, post refuses the closure.
void GtkShell::quit(int code) {
  // Once the loop has ended the program is already on its way out, and waits
  // for the work it took on (a save still being written): a request now, from
  // a thread that comes late, changes nothing.
  post([this, code] {
    exit_code_ = code;
    // The closure may run in the drain after gtk_main has returned. The level is then 0, so
    // gtk_main_quit is not called.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

// --- set-up

void GtkShell::set_invoke_handler(InvokeHandler handler) {
  // Locked because handle_command copies the handler under the same mutex, so it may be replaced
  // from any thread.
  std::lock_guard lock(mutex_);
  invoke_handler_ = std::move(handler);
}

void GtkShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  on_main([&] {
    // A scheme already known only has its handler replaced. It is registered with the WebKit
    // context just once.
    bool known = schemes_.count(scheme) > 0;
    schemes_[scheme] = std::move(handler);
    if (!known) register_custom_scheme(*this, web_context_, scheme);
  });
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  // Set on the main thread, because window_event reads it there without a lock.
  on_main([&] { window_event_handler_ = std::move(handler); });
}

void GtkShell::window_event(const std::string& label, WindowEvent event) {
  // With no handler set, the event is dropped.
  if (window_event_handler_) window_event_handler_(label, event);
}

// The pointer stays valid when register_scheme replaces the handler, because the map entry itself
// stays.
const SchemeHandler* GtkShell::scheme(const std::string& name) const {
  auto it = schemes_.find(name);
  return it == schemes_.end() ? nullptr : &it->second;
}

// --- commands from pages

void GtkShell::handle_command(Window& window, std::string command, bool binary, std::string body, Reply reply) {
  // The handler is copied under the lock and called without it, so the handler may call back into
  // the shell.
  InvokeHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = invoke_handler_;
  }
  // Only text bodies are traced, and only their first 200 characters.
  if (options_.trace && !binary) trace("call " + window.label + " " + command + " " + body.substr(0, 200));
  // The body moves on to the core's commands (a pasted image is never copied
  // here); only the shell's own commands read it afterwards.
  const main::AppContext* context = options_.context;
  // Commands listed as the shell's own skip the handler. Any other command goes to the handler
  // first, and falls through to answer_shell_command when there is no handler or the handler does
  // not take it.
  const bool ours = context && std::ranges::count(context->permissions.commands, command) > 0;
  if (!ours && handler && handler(Invocation{window.label, command, binary, std::move(body)}, reply)) return;
  answer_shell_command(window, command, body, std::move(reply));
}

void GtkShell::answer_shell_command(Window& w, const std::string& command, const std::string& body, Reply reply) {
  const main::AppContext* context = options_.context;
  // The permission check includes the window's label, so a command can be allowed for some windows
  // and not for others.
  if (!context || !context->permissions.allows(command, w.label))
    return reply(false, "command " + command + " not allowed");
  namespace granted = main::granted;
  GtkWindow* window = GTK_WINDOW(w.window);
  if (command == granted::listen || command == granted::unlisten) return reply(true, "null");
  if (command == granted::inner_size) {
    // Reported in physical pixels. An allocation of 400×300 at scale 2 answers
    // {"height":600,"width":800}.
    int scale = window_scale(w.window);
    int width = gtk_widget_get_allocated_width(w.window) * scale;
    int height = gtk_widget_get_allocated_height(w.window) * scale;
    return reply(true, "{\"height\":" + std::to_string(height) + ",\"width\":" + std::to_string(width) + "}");
  }
  if (command == granted::outer_position) {
    Point p = position(w.label);
    return reply(true, "{\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + "}");
  }
  if (command == granted::scale_factor) return reply(true, std::to_string(scale_factor(w.label)));
  if (command == granted::is_focused) return reply(true, gtk_window_is_active(window) ? "true" : "false");
  if (command == granted::set_focus) {
    // Presented with the user-time stamp taken from this window.
    gtk_window_present_with_time(window, user_time::stamp(w.window));
    return reply(true, "null");
  }
  // Dragging needs the press that started it; the page calls these during a press.
  if (command == granted::start_dragging) {
    platform_->begin_drag(w, std::nullopt);
    return reply(true, "null");
  }
  // start_resize_dragging: the edge comes with the call as its name ("East", "SouthWest", ...).
  static const std::pair<std::string_view, GdkWindowEdge> edges[] = {
      {"\"North\"", GDK_WINDOW_EDGE_NORTH},         {"\"South\"", GDK_WINDOW_EDGE_SOUTH},
      {"\"East\"", GDK_WINDOW_EDGE_EAST},           {"\"West\"", GDK_WINDOW_EDGE_WEST},
      {"\"NorthEast\"", GDK_WINDOW_EDGE_NORTH_EAST}, {"\"NorthWest\"", GDK_WINDOW_EDGE_NORTH_WEST},
      {"\"SouthEast\"", GDK_WINDOW_EDGE_SOUTH_EAST}, {"\"SouthWest\"", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  // The body is the JSON string with its quotes, compared exactly. "\"East\"" matches, while East
  // without quotes or any other name ends in "invalid resize direction".
  for (auto [name, edge] : edges) {
    if (body != name) continue;
    platform_->begin_drag(w, edge);
    return reply(true, "null");
  }
  reply(false, "invalid resize direction");
}

// --- windows

GtkShell::Window* GtkShell::window_of(WebKitWebView* view) {
  // Linear search: the map is keyed by label, not by view.
  for (auto& [label, w] : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

GtkWidget* GtkShell::toplevel(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->window;
}

WebKitWebView* GtkShell::web_view(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

GtkShell::Window& GtkShell::win(std::string_view label) {
  auto it = windows_.find(label);
  // An unknown label throws, and on_main carries the failure back to the caller.
  if (it == windows_.end()) throw util::Failure("window not found");
  return *it->second;
}

void GtkShell::create_window(const WindowSpec& spec) {
  on_main([&] {
    // Labels are unique. A second create with the same label throws before anything is built.
    if (windows_.count(spec.label)) throw util::Failure("a window with the label `" + spec.label + "` already exists");
    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = spec.label;
    w->min_size = spec.min_size;
    w->keep_above = spec.always_on_top;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = window;
    gtk_window_set_title(GTK_WINDOW(window), "velmora");
    // The label tells the windows apart to the session and to the desktop tests.
    gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_widget_set_app_paintable(window, TRUE);
    // An RGBA visual, when the screen offers one, together with app_paintable and the clear view
    // background below, lets the window's background be translucent.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    int scale = window_scale(window);
    // The spec is in physical pixels. 800×600 at scale 2 becomes a default size of 400×300, and
    // each side is held at 1 or more.
    gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, spec.size.w / scale), std::max(1, spec.size.h / scale));
    gtk_window_move(GTK_WINDOW(window), spec.position.x / scale, spec.position.y / scale);
    if (spec.owner) {
      auto owner = windows_.find(*spec.owner);
      // An owner label that names no window is ignored, and the new window is simply not
      // transient.
      if (owner != windows_.end()) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->second->window));
    }

    w->content = make_content_manager(*w);
    // When the watch names an anchor window, the new view is created related to that window's
    // view. Otherwise it is created on the shared web context.
    const auto anchor = page_loads_.anchor();
    WebKitWebView* first = anchor ? web_view(*anchor) : nullptr;
    GtkWidget* view = first ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager",
                                                      w->content, "settings", settings_, nullptr))
                            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                      "user-content-manager", w->content, "settings", settings_, nullptr));
    w->view = WEBKIT_WEB_VIEW(view);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
    gtk_widget_show(view);
    platform_->embed(*w);
    platform_->requested(spec.label, spec.position, spec.size);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Each handler gets the Window as its data. destroy_window disconnects them by that pointer
    // before the Window is freed.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), w.get());
    keep_tooltips_off_popups(window, view);
    apply_geometry_hints(*w);

    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), w.get());
    // The Window stays at the same address after the move into the map, since only the unique_ptr
    // moves. That keeps the signal data valid.
    windows_.emplace(spec.label, std::move(w));
    trace("created " + spec.label);
    {
      std::lock_guard lock(mutex_);
      // order_ is the copy that other threads read, and it is kept in creation order.
      order_.push_back(spec.label);
    }
    page_loads_.add(spec.label, PageLoadWatch::Clock::now());
    arm_page_load_timer();
  });
}

void GtkShell::destroy_window(std::string_view label) {
  on_main([&] {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Reported only while still visible, so the platform hears "going" before the window vanishes.
    if (gtk_widget_get_visible(it->second->window)) platform_->report(it->second->label, WindowChange::going);
    // Taken out of the map first, so nothing looking the label up finds a window that is half torn
    // down.
    std::unique_ptr<Window> w = std::move(it->second);
    windows_.erase(it);
    {
      std::lock_guard lock(mutex_);
      order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
    }
    platform_->forget(w->label);
    page_loads_.remove(w->label, PageLoadWatch::Clock::now());
    arm_page_load_timer();
    // Disconnected before the widgets go, so no late signal reaches the Window, which is freed
    // when w leaves scope.
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    g_signal_handlers_disconnect_by_data(w->view, w.get());
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    gtk_widget_destroy(w->window);
    // Releases the reference held on the content manager since make_content_manager.
    g_object_unref(w->content);
  });
}

bool GtkShell::has_window(std::string_view label) const {
  // Answered from order_ under the lock, without a round trip to the main thread.
  std::lock_guard lock(mutex_);
  return std::find(order_.begin(), order_.end(), label) != order_.end();
}

std::vector<std::string> GtkShell::labels() const {
  std::lock_guard lock(mutex_);
  return order_;
}

Point GtkShell::position(std::string_view label) {
  return on_main([&] {
    Window& w = win(label);
    int x = 0, y = 0;
    // GTK's own answer lags behind moves the window manager or a drag made;
    // a shown window asks the X server (undecorated: the frame is the window).
    // Until the window manager has shown it, a window just shown still lies
    // where it was (where it was made, the first time): it is where it goes.
    if (auto p = platform_->place_until_shown(w.label)) return *p;
    // Example: an origin of 100,50 in GDK units at scale 2 is reported as 200,100.
    int scale = window_scale(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (gdk && gtk_widget_get_mapped(w.window)) {
      gdk_window_get_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    }
    return Point{x * scale, y * scale};
  });
}

Size GtkShell::size(std::string_view label) {
  return on_main([&] {
    Window& w = win(label);
    int width = 0, height = 0;
    // A window the user may not resize is the size last asked of it: its
    // least and greatest size hold the window manager to it. GTK tells the
    // size the window manager last confirmed, on a busy machine still the
    // one before: a scale set back at once then seemed to be there already,
    // and the window went on to the larger size and kept it.
    if (!gtk_window_get_resizable(GTK_WINDOW(w.window)))
      gtk_window_get_default_size(GTK_WINDOW(w.window), &width, &height);
    // An unset default size (GTK gives -1) or a resizable window falls back to GTK's current size.
    if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    int scale = window_scale(w.window);
    return Size{width * scale, height * scale};
  });
}

double GtkShell::scale_factor(std::string_view label) {
  return on_main([&] {
    Window& w = win(label);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkDisplay* display = gdk_display_get_default();
    // The monitor under the window once it has a GdkWindow, otherwise the primary monitor. With no
    // monitor at all, dpi_scale uses the resolution alone.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    return dpi_scale(monitor);
  });
}

void GtkShell::set_position(std::string_view label, Point p) {
  on_main([&] {
    Window& w = win(label);
    int scale = window_scale(w.window);
    // The platform hears of the request before GTK moves the window.
    platform_->requested(w.label, p, std::nullopt);
    gtk_window_move(GTK_WINDOW(w.window), p.x / scale, p.y / scale);
  });
}

void GtkShell::set_size(std::string_view label, Size s) {
  on_main([&] {
    Window& w = win(label);
    int scale = window_scale(w.window);
    platform_->requested(w.label, std::nullopt, s);
    // Integer division truncates: 801 at scale 2 becomes 400.
    const int width = std::max(1, s.w / scale), height = std::max(1, s.h / scale);
    // GTK keeps a window the user may not resize at least at its default size.
    if (!gtk_window_get_resizable(GTK_WINDOW(w.window))) gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  });
}

void GtkShell::apply_geometry_hints(Window& w) {
  GdkGeometry geometry{};
  // size_hints fills the geometry and its mask from the stored least and greatest sizes, scaled to
  // GDK units. Passing no widget applies the hints to the window itself.
  const GdkWindowHints mask = size_hints(w.min_size, w.max_size, window_scale(w.window), geometry);
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &geometry, mask);
}

void GtkShell::set_min_size(std::string_view label, std::optional<Size> s) {
  on_main([&] {
    Window& w = win(label);
    w.min_size = s;
    apply_geometry_hints(w);
  });
}

void GtkShell::set_max_size(std::string_view label, std::optional<Size> s) {
  on_main([&] {
    Window& w = win(label);
    w.max_size = s;
    apply_geometry_hints(w);
  });
}

void GtkShell::set_zoom(std::string_view label, double zoom) {
  on_main([&] { webkit_web_view_set_zoom_level(win(label).view, zoom); });
}

bool GtkShell::is_visible(std::string_view label) {
  return on_main([&] {
    // Unlike most calls here, an unknown label gives false instead of throwing.
    auto it = windows_.find(label);
    return it != windows_.end() && gtk_widget_get_visible(it->second->window);
  });
}

void GtkShell::show(std::string_view label, bool activate) {
  on_main([&] {
    Window& w = win(label);
    // A show without activation leaves focus_on_map off and takes no stamp, so the time stays 0.
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window), activate);
    // Keep-above and keep-below are set again from the stored flags on every show.
    gtk_window_set_keep_above(GTK_WINDOW(w.window), w.keep_above);
    gtk_window_set_keep_below(GTK_WINDOW(w.window), w.keep_below);
    platform_->before_show(w.label);
    // Stamped before it maps: the window manager decides on the focus then.
    const uint32_t time = activate ? user_time::stamp(w.window) : 0;
    gtk_widget_show(w.window);
    if (activate) {
      platform_->before_activate(w.label);
      gtk_window_present_with_time(GTK_WINDOW(w.window), time);
    }
    trace("shown " + w.label);
  });
}

// Told before the window manager sees the window go, so that another window
// can take the focus from it first: the window manager would hand it on to
// a window of its own choosing.
void GtkShell::hide(std::string_view label) {
  on_main([&] {
    Window& w = win(label);
    // Only a visible window is reported, so hiding twice reports once.
    if (gtk_widget_get_visible(w.window)) platform_->report(w.label, WindowChange::going);
    gtk_widget_hide(w.window);
  });
}

void GtkShell::focus(std::string_view label) {
  on_main([&] {
    Window& w = win(label);
    // The platform is told before GTK presents the window.
    platform_->before_activate(w.label);
    gtk_window_present_with_time(GTK_WINDOW(w.window), user_time::stamp(w.window));
  });
}

void GtkShell::set_owner(std::string_view label, std::optional<std::string> owner) {
  on_main([&] {
    Window& w = win(label);
    GtkWindow* parent = nullptr;
    if (owner) {
      auto it = windows_.find(*owner);
      if (it != windows_.end()) parent = GTK_WINDOW(it->second->window);
    }
    // Passing nullptr, for no owner or an owner that names no window, clears any earlier owner.
    gtk_window_set_transient_for(GTK_WINDOW(w.window), parent);
  });
}

void GtkShell::set_keep_above(std::string_view label, bool above) {
  on_main([&] {
    Window& w = win(label);
    // Stored so that show can set it again.
    w.keep_above = above;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), above);
  });
}

void GtkShell::set_keep_below(std::string_view label, bool below) {
  on_main([&] {
    Window& w = win(label);
    // Stored so that show can set it again.
    w.keep_below = below;
    gtk_window_set_keep_below(GTK_WINDOW(w.window), below);
  });
}

// --- events

void GtkShell::send_event(Window& w, std::string_view name, const std::string& json) {
  call_event_hook(w.view, name, json);
}

void GtkShell::emit(std::string_view label, std::string_view name, const std::string& json) {
  // Posted, not invoked: the caller never waits. The strings are copied because the closure
  // outlives the call. A window gone by the time the closure runs gets nothing, and a refused post
  // drops the event.
  post([this, label = std::string(label), name = std::string(name), json] {
    auto it = windows_.find(label);
    if (it != windows_.end()) send_event(*it->second, name, json);
  });
}

void GtkShell::emit_all(std::string_view name, const std::string& json) {
  post([this, name = std::string(name), json] {
    // Sent to every window the map holds when the closure runs, not when emit_all was called.
    for (auto& [label, w] : windows_) send_event(*w, name, json);
  });
}

// --- monitors, foreground, pointer

MonitorId GtkShell::primary_monitor() {
  return on_main([&] {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Falls back to the first monitor. With none at all, the id is a null pointer cast to an
    // integer.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return reinterpret_cast<MonitorId>(m);
  });
}

MonitorId GtkShell::monitor_at(Point p) {
  return on_main([&] {
    // The point arrives in physical pixels and is converted to GDK units before the lookup.
    const Point at = units::to_gdk(p);
    GdkMonitor* m = gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y);
    return reinterpret_cast<MonitorId>(m);
  });
}

WorkArea GtkShell::work_area(MonitorId id) {
  return on_main([&] {
    GdkMonitor* m = monitor_by_id(id);
    if (!m) throw util::Failure("monitor not found");
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    int scale = gdk_monitor_get_scale_factor(m);
    // GDK's rectangle is multiplied by the monitor's integer scale. A work area of 0,0,1920,1040
    // at scale 2 is reported as 3840×2080, with the DPI scale given alongside.
    return WorkArea{dpi_scale(m), r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  });
}

WorkArea GtkShell::monitor_bounds(MonitorId id) {
  return on_main([&] {
    GdkMonitor* m = monitor_by_id(id);
    if (!m) throw util::Failure("monitor not found");
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int scale = gdk_monitor_get_scale_factor(m);
    return WorkArea{dpi_scale(m), r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  });
}

std::optional<std::string> GtkShell::foreground_label() {
  return on_main([&]() -> std::optional<std::string> {
    // The first active window in label order wins. With none active, there is no foreground label.
    for (auto& [label, w] : windows_)
      if (gtk_window_is_active(GTK_WINDOW(w->window))) return label;
    return std::nullopt;
  });
}

Point GtkShell::cursor() {
  return on_main([&] { return units::pointer(); });
}

// --- global shortcuts

void GtkShell::register_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  on_main([&] {
    // The wrapper traces the accelerator before it calls the given callback.
    shortcuts_.add(accelerator, [this, accelerator, on_press = std::move(on_press)] {
      trace("shortcut " + accelerator);
      on_press();
    });
  });
}

void GtkShell::unregister_shortcuts() {
  on_main([&] { shortcuts_.clear(); });
}

}  // namespace velmora::shell::gtk

namespace velmora::shell::gtk {

std::optional<uint32_t> GtkShell::last_input_tick() { return input_idle_->tick(); }

// The pointer stays owned by the shell, which destroys the platform in its destructor.
Platform* GtkShell::platform() { return platform_.get(); }

}  // namespace velmora::shell::gtk
