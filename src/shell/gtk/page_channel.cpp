/*
 * Connects each window's page to the core along two paths. JSON commands arrive through a
 * per-window script message handler and are answered through WebKit's reply object. Raw bodies
 * arrive as POSTs on the command-channel scheme; they are read asynchronously, chunk by chunk, and
 * answered with an HTTP response. Both paths check that the web view shows the page origin and
 * pass the command to GtkShell::handle_command with a Reply. That Reply goes through post_reply,
 * which queues the WebKit work on the main thread. A user script injected at document start
 * defines the page-side invoke/listen/emit object, and call_event_hook later delivers events
 * through its emit.
 */
#include "shell/gtk/page_channel.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace velmora::shell::gtk {

namespace {

// Runs in the page's world before any page script. The label arrives as data
// (a JSON string literal); user scripts are not subject to the page's policy.
constexpr std::string_view internals_script = R"js(
(function (label) {
  'use strict';
  const handler = window.webkit.messageHandlers.velmora;
  const listeners = new Map();
  const text = (e) => (e instanceof Error ? e.message : String(e));
  async function invoke(command, body) {
    const raw = body instanceof ArrayBuffer || ArrayBuffer.isView(body) || body instanceof Blob;
    if (raw) {
      // Plain bytes: no content type, so no preflight and no JSON reading.
      const bytes = body instanceof Blob ? await body.arrayBuffer() : body;
      const response = await fetch('@IPC@/' + encodeURIComponent(command), { method: 'POST', body: bytes });
      const answer = await response.text();
      if (!response.ok) throw answer;
      return answer;
    }
    try {
      // The body goes as the page's own JSON text, read once by the core.
      return await handler.postMessage({ command: String(command), body: JSON.stringify(body === undefined ? null : body) });
    } catch (e) {
      throw text(e);
    }
  }
  function listen(name, fn) {
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (payload) => fn(payload);
    set.add(entry);
    return () => set.delete(entry);
  }
  function emit(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    const value = JSON.parse(payload);
    for (const fn of [...set]) {
      try { fn(value); } catch (e) { console.error(e); }
    }
  }
  Object.defineProperty(window, '__VELMORA_INTERNALS__', {
    value: Object.freeze({ label, invoke, listen, emit }),
    writable: false, enumerable: false, configurable: false,
  });
})(@LABEL@);
)js";

// Test builds that trace also report, once a page has settled, what its policy
// blocked and whether the display font and the icon sprite loaded under it
// (the console goes to the output there).
constexpr std::string_view probe_script = R"js(
(function (label) {
  'use strict';
  const blocked = [];
  document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.violatedDirective + ' ' + e.blockedURI));
  window.addEventListener('load', async () => {
    await document.fonts.ready;
    await new Promise((resolve) => setTimeout(resolve, 1500));
    let icons = false;
    try { icons = (await fetch('/icons.svg')).ok; } catch (e) { icons = false; }
    const font = document.fonts.check('bold 18px "Space Grotesk"', 'velmora');
    console.log('velmora-probe ' + label + ' ' + JSON.stringify({ blocked, font, icons }));
  });
})(@LABEL@);
)js";

// Each search resumes after the inserted text, so a replacement that contains `from` is never
// scanned again; e.g. replace_all("a@X@b@X@", "@X@", "z") gives "azbz".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Dumps the text as one compact JSON string literal with non-ASCII escaped and invalid UTF-8
// replaced rather than thrown on, so a label can be pasted into script source as data and never as
// code.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// A string property of a posted object, if it is one.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  // The property value is a new reference, released below whether or not it was a string; a
  // property that is absent or not a string yields no value.
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

// Only a web view whose URI begins with the page origin followed by "/" may send commands; a view
// with no URI yet counts as foreign. The trailing slash stops an origin that merely starts with
// the same text from passing.
bool from_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string prefix = std::string(main::page_origin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

// --- the message handler with reply

struct MessageReply {
  // Keeps WebKit's reply object and the message's JS context alive, so that an answer can come
  // after on_message has returned.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  MessageReply(WebKitScriptMessageReply* r, JSCValue* message)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  MessageReply(const MessageReply&) = delete;
  MessageReply& operator=(const MessageReply&) = delete;
  ~MessageReply() {
    // Answers and releases on the main thread, whoever drops the last reference.
    auto* r = reply;
    auto* c = js;
    // The pair goes on the heap because the idle callback outlives this object; the callback drops
    // both references and then deletes the pair.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
          webkit_script_message_reply_unref(pair->first);
          g_object_unref(pair->second);
          delete pair;
          return G_SOURCE_REMOVE;
        },
        new std::pair<WebKitScriptMessageReply*, JSCContext*>(r, c), nullptr);
  }
};

// The holder is shared by every copy of the Reply and lives until the last copy and queued closure
// go. The Reply may run on any thread; only the closure handed to post_reply touches WebKit, on
// the main thread. Success resolves the page's promise with the text as a JS string, and failure
// rejects it with the text as the error message.
Reply message_reply(GtkShell& shell, const std::string& label, const std::string& command,
                    WebKitScriptMessageReply* reply, JSCValue* message) {
  auto held = std::make_shared<MessageReply>(reply, message);
  return [&shell, held, label, command](bool ok, std::string text) {
    post_reply(shell, shell.main_calls(), label, command, ok, text, [&shell, held, label, command, ok, text] {
      shell.trace("reply " + label + " " + command + (ok ? " ok " : " error ") + text);
      if (ok) {
        JSCValue* value = jsc_value_new_string(held->js, text.c_str());
        webkit_script_message_reply_return_value(held->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(held->reply, text.c_str());
      }
    });
  };
}

// `data` is the Window given in make_content_manager. Returning TRUE tells WebKit this handler
// deals with the reply, whether it answers here or holds it for later.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkShell::Window*>(data);
  GtkShell& shell = *window->shell;
  if (!from_our_page(window->view)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed from this page");
    return TRUE;
  }
  std::string command;
  std::string body = "null";
  // A message that is not an object, or has no string command, is refused as malformed; a missing
  // body becomes "null", as the page script sends JSON.stringify(null) for an undefined body.
  if (jsc_value_is_object(message)) {
    command = string_property(message, "command").value_or("");
    body = string_property(message, "body").value_or("null");
  }
  if (command.empty()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  // Not binary: the body is the page's own JSON text, read by the core.
  shell.handle_command(*window, command, false, std::move(body), message_reply(shell, window->label, command, reply, message));
  return TRUE;
}

// --- the command-channel scheme: raw request bodies

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body's bytes are copied into GBytes, so the caller's string may go at once. The content
  // type is set only when given, which the empty 204 preflight answer relies on. The local
  // references are dropped once the request is finished.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Headers of every command-channel answer: the page origin may POST with a Content-Type header,
// and no answer is cached. Built once, on first use.
const std::vector<std::pair<std::string, std::string>>& cors_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", std::string(main::page_origin)},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "Content-Type"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

// State of one raw-body read, passed along on_chunk, read_more and body_done; whichever ends the
// chain deletes it. `request` holds a reference taken in serve_ipc; `stream` is null when the
// request has no body.
struct BodyRead {
  GtkShell* shell;
  WebKitURISchemeRequest* request;
  GInputStream* stream;
  std::string label;
  std::string command;
  bool binary;
  std::string body;
  std::size_t limit;
};

void body_done(BodyRead* read) {
  GtkShell& shell = *read->shell;
  // The window is looked up again because it may have closed while the body was read, which is
  // answered with 410. Otherwise the request reference moves into the reply closure, which drops
  // it after finishing on the main thread. The stream and the read itself are freed here either
  // way.
  GtkShell::Window* window = shell.window_of(webkit_uri_scheme_request_get_web_view(read->request));
  WebKitURISchemeRequest* request = read->request;
  std::string label = read->label, command = read->command;
  if (!window) {
    finish(request, 410, "text/plain; charset=utf-8", "window gone", cors_headers());
    g_object_unref(request);
  } else {
    auto reply = [&shell, request, label, command](bool ok, std::string text) {
      post_reply(shell, shell.main_calls(), label, command, ok, text, [&shell, request, label, command, ok, text] {
        shell.trace("reply " + label + " " + command + (ok ? " ok " : " error ") + text);
        finish(request, ok ? 200 : 400, ok ? "application/json" : "text/plain; charset=utf-8", text, cors_headers());
        g_object_unref(request);
      });
    };
    shell.handle_command(*window, command, read->binary, std::move(read->body), std::move(reply));
  }
  if (read->stream) g_object_unref(read->stream);
  delete read;
}

void read_more(BodyRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // A failed read is answered with 400 and the error text, and frees everything; an empty chunk
  // marks the end of the body.
  if (!chunk) {
    finish(read->request, 400, "text/plain; charset=utf-8", error ? error->message : "read failed", cors_headers());
    if (error) g_error_free(error);
    g_object_unref(read->request);
    g_object_unref(read->stream);
    delete read;
    return;
  }
  gsize size = 0;
  const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    return body_done(read);
  }
  read->body.append(bytes, size);
  g_bytes_unref(chunk);
  // Stop buffering past the limit: the command refuses such a body by its size.
  if (read->body.size() > read->limit) {
    // Keeps exactly one byte over the limit, so the command still sees a size past it. E.g. with a
    // 64 MiB limit and 1 MiB chunks, the 65th chunk makes 65 MiB, which is cut to 64 MiB plus one
    // byte.
    read->body.resize(read->limit + 1);
    return body_done(read);
  }
  read_more(read);
}

void read_more(BodyRead* read) {
  // Asks for up to 1 MiB (1 << 20 bytes) per step; on_chunk calls back here until the end of the
  // body or the limit.
  g_input_stream_read_bytes_async(read->stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_chunk, read);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The CORS preflight is answered with 204 before any window check, so the page's fetch can go on
  // to its POST.
  if (method && std::string_view(method) == "OPTIONS")
    return finish(request, 204, "", "", cors_headers());
  GtkShell::Window* window = shell->window_of(webkit_uri_scheme_request_get_web_view(request));
  // Anything but a POST from a window showing the page origin gets 403.
  if (!window || !from_our_page(window->view) || !method || std::string_view(method) != "POST")
    return finish(request, 403, "text/plain; charset=utf-8", "not allowed", cors_headers());
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* unescaped = g_uri_unescape_string(path ? path : "", nullptr);
  std::string command = unescaped ? unescaped : "";
  g_free(unescaped);
  while (!command.empty() && command.front() == '/') command.erase(0, 1);

  // A JSON or text body is not raw; any other (or none) is.
  bool binary = true;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    std::string_view t = type ? type : "";
    binary = !(t == "application/json" || t.starts_with("text/"));
  }
  auto* read = new BodyRead{shell,   WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                            webkit_uri_scheme_request_get_http_body(request),
                            window->label, command, binary, {}, shell->options().max_body_bytes};
  // A request with no body goes straight to body_done, with an empty body.
  if (!read->stream) return body_done(read);
  read_more(read);
}

// --- schemes the core registers

void serve_custom(WebKitURISchemeRequest* request, gpointer data) {
  // `data` is the pair owned by the scheme's registration. For the page scheme the failure test
  // hook answers first. A scheme with no handler gives 404 with an empty body, and a handler that
  // throws gives 500 with its message. A missing path is read as "/".
  auto* entry = static_cast<std::pair<GtkShell*, std::string>*>(data);
  const SchemeHandler* handler = entry->first->scheme(entry->second);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto& fail = entry->first->options().fail_page_request;
  if (fail && entry->second == main::page_scheme) {
    const GtkShell::Window* window = entry->first->window_of(webkit_uri_scheme_request_get_web_view(request));
    if (auto why = window ? fail(window->label, path ? path : "/") : std::nullopt) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why->c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  }
  SchemeResponse response;
  if (!handler) {
    response.status = 404;
  } else {
    try {
      response = (*handler)(path ? path : "/");
    } catch (const std::exception& e) {
      response = SchemeResponse{500, "text/plain; charset=utf-8", e.what(), {}};
    }
  }
  finish(request, response.status, response.content_type, std::move(response.body), response.headers);
}

}  // namespace

void post_reply(Shell& shell, const MainCalls& main_calls, const std::string& label, const std::string& command,
                bool ok, const std::string& text, std::function<void()> to_page) {
  // The page-facing work is always queued. A failure goes to stderr only when no page will see it,
  // because the post was refused or the window is gone. It is not logged when it is the "main
  // thread gone" refusal after release, whose cause is told once by the releaser. Successes are
  // never logged.
  const bool posted = shell.post(std::move(to_page));
  if (ok || (posted && shell.has_window(label)) || main_calls.refused_since_release(text)) return;
  const std::string line = "velmora: " + command + " of window " + label + " failed with no page to tell: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

WebKitUserContentManager* make_content_manager(GtkShell::Window& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The label goes in as a JSON string literal and the command-channel origin as plain text.
  std::string source = replace_all(std::string(internals_script), "@LABEL@", json_string(window.label));
  source = replace_all(std::move(source), "@IPC@", main::ipc_origin);
  // Injected into the top frame at document start, so the internals object exists before any page
  // script runs.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (window.shell->options().trace) {
    std::string probe = replace_all(std::string(probe_script), "@LABEL@", json_string(window.label));
    WebKitUserScript* probing = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probing);
    webkit_user_script_unref(probing);
  }
  if (!window.shell->page_style().empty()) {
    WebKitUserStyleSheet* style =
        webkit_user_style_sheet_new(window.shell->page_style().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, style);
    webkit_user_style_sheet_unref(style);
  }
  // The handler name matches window.webkit.messageHandlers.velmora in the script. `&window` is the
  // signal's data, so the Window must outlive this content manager's signals.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(on_message), &window);
  return content;
}

void register_ipc_scheme(GtkShell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(main::ipc_scheme).c_str(), serve_ipc, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so the page origin can fetch the command channel under the headers of
  // cors_headers().
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(main::ipc_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(main::ipc_scheme).c_str());
}

void register_custom_scheme(GtkShell& shell, WebKitWebContext* context, const std::string& scheme) {
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve_custom, new std::pair<GtkShell*, std::string>(&shell, scheme),
      [](gpointer data) { delete static_cast<std::pair<GtkShell*, std::string>*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void call_page_function(WebKitWebView* view, const char* body, std::initializer_list<PageArgument> arguments,
                        GAsyncReadyCallback done, gpointer data) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // Each argument is passed as a named string that the body reads as a variable; the body itself
  // is nul-terminated (length -1).
  for (const auto& [name, value] : arguments) g_variant_dict_insert(&dict, name, "s", std::string(value).c_str());
  // WebKit reads the arguments without taking their floating reference: held
  // here and let go after the call, or every call's arguments stay behind.
  GVariant* held = g_variant_ref_sink(g_variant_dict_end(&dict));
  webkit_web_view_call_async_javascript_function(view, body, -1, held, nullptr, nullptr, nullptr, done, data);
  g_variant_unref(held);
}

void call_event_hook(WebKitWebView* view, std::string_view name, const std::string& json) {
  // The payload goes as JSON text that emit parses on the page side; where the internals object is
  // absent, the call does nothing.
  call_page_function(view, "const hook = window.__VELMORA_INTERNALS__; if (hook) hook.emit(name, payload);",
                     {{"name", name}, {"payload", json}});
}

}  // namespace velmora::shell::gtk
