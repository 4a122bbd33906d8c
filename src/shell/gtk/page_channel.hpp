#pragma once
// How a web view's page talks to the shell: the script injected before the
// page loads (label, command and event channels), the per-window message
// handler with reply, the command-channel scheme for raw bodies, and the
// custom schemes the core registers.
#include <webkit2/webkit2.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/gtk_shell.hpp"

namespace velmora::shell::gtk {

// A content manager carrying the window's label script and its own message handler.
WebKitUserContentManager* make_content_manager(GtkShell::Window& window);

// Registers the command-channel scheme on the context.
void register_ipc_scheme(GtkShell& shell, WebKitWebContext* context);

// Registers a scheme whose answers come from the shell's handler of that name.
void register_custom_scheme(GtkShell& shell, WebKitWebContext* context, const std::string& scheme);

// A named text argument of a page function.
using PageArgument = std::pair<const char*, std::string_view>;

// Runs the function body in the window's page with the arguments as its
// named parameters (never spliced into the source); `done` gets the result.
void call_page_function(WebKitWebView* view, const char* body, std::initializer_list<PageArgument> arguments,
                        GAsyncReadyCallback done = nullptr, gpointer data = nullptr);

// Hands a command's answer to its page: `to_page` goes to the main thread. A
// failure that no page will hear of (its window gone, or the loop ended with
// the program on its way out) is written to the error stream instead: a save
// that failed is never lost without a word. A call refused because the main
// thread was released for good (the display gone) is not: the loss has said
// so in its own line.
void post_reply(Shell& shell, const MainCalls& main_calls, const std::string& label, const std::string& command,
                bool ok, const std::string& text, std::function<void()> to_page);

// Calls the page's event hook with the name and payload as arguments.
void call_event_hook(WebKitWebView* view, std::string_view name, const std::string& json);

}  // namespace velmora::shell::gtk
