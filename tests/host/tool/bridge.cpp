/*
 * Runs the real core behind a libsoup HTTP server on a loopback port, so a browser can load the
 * front end's assets, send page commands and receive events. Each request arrives on the GLib main
 * loop in on_request. Page commands and test calls run on a detached worker thread through
 * answer_later, and their answer is sent back on the main loop. The other test routes answer at
 * once. The fake shell's events are copied and handed to the main context, and deliver_event
 * writes them to every open WebSocket whose label matches. A 5 ms timer keeps the core's clock at
 * real time plus an offset that tests can advance, and the voice script is shared across threads
 * under voice_mutex_.
 */
#include "bridge.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/view.hpp"
#include "main/assets.hpp"
#include "main/context.hpp"
#include "store/store.hpp"
#include "support/test_core.hpp"
#include "util/json_args.hpp"

namespace velmora::testing {

namespace {

using nlohmann::json;
namespace ja = util::json_args;

// One HTTP answer. respond always takes the media type from content_type and ignores any
// Content-Type pair in headers.
struct Answer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Bridge {
 public:
  // context_ is built from the embedded assets. It supplies both the asset table and the
  // permissions that window_command checks.
  Bridge(std::optional<std::filesystem::path> data_dir)
      : core_(std::move(data_dir)), context_(main::generate_context(main::embedded_assets())) {
    // Commands run on worker threads, so this observer may run off the main loop. The event is
    // copied to the heap and handed to the default main context, and deliver_event frees both the
    // copy and the pair.
    core_.shell.set_event_observer([this](const shell::fake::SentEvent& e) {
      auto* copy = new shell::fake::SentEvent(e);
      g_main_context_invoke(nullptr, &Bridge::deliver_event, new std::pair<Bridge*, shell::fake::SentEvent*>(this, copy));
    });
    // Pages stamp and compare times with their own clock: the core's follows it.
    tick_clock(this);
    // The direct call sets the clock before the first request. After that the timer resets it
    // every 5 ms, since tick_clock returns G_SOURCE_CONTINUE.
    g_timeout_add(5, &Bridge::tick_clock, this);
  }

  bool listen(uint16_t port) {
    server_ = soup_server_new("server-header", "velmora-bridge", nullptr);
    // The WebSocket route is registered before the catch-all handler, whose null path receives
    // every other request.
    soup_server_add_websocket_handler(server_, "/__events", nullptr, nullptr, &Bridge::on_socket, this, nullptr);
    soup_server_add_handler(server_, nullptr, &Bridge::on_request, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::cerr << "bridge: " << (error ? error->message : "cannot listen") << "\n";
      if (error) g_error_free(error);
      return false;
    }
    // The port is read back from the server itself, so the printed URL is right even when the
    // system picked the port. With no URI it prints 0.
    GSList* uris = soup_server_get_uris(server_);
    int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // std::endl flushes, so a process watching stdout sees the line as soon as the server listens.
    std::cout << "listening http://127.0.0.1:" << bound << std::endl;
    return true;
  }

 private:
  // A missing table or key gives an empty string, so a request without `label` acts for the label
  // "".
  static std::string query_value(GHashTable* query, const char* key) {
    if (!query) return "";
    const char* value = static_cast<const char*>(g_hash_table_lookup(query, key));
    return value ? value : "";
  }

  // Flattening joins all received chunks. A body with no data gives an empty string.
  static std::string request_body(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
  }

  // Every answer gets Cache-Control no-store. An empty content_type is sent as
  // application/octet-stream.
  static void respond(SoupServerMessage* msg, const Answer& a) {
    soup_server_message_set_status(msg, static_cast<guint>(a.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [k, v] : a.headers)
      if (g_ascii_strcasecmp(k.c_str(), "Content-Type") != 0) soup_message_headers_replace(headers, k.c_str(), v.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_response(msg, a.content_type.empty() ? "application/octet-stream" : a.content_type.c_str(),
                                     SOUP_MEMORY_COPY, a.body.data(), a.body.size());
  }

  // Runs `work` off the main loop (core calls wait for their reply) and answers on it.
  void answer_later(SoupServerMessage* msg, std::function<Answer()> work) {
    // Pausing keeps the message open after the handler returns, and the extra reference keeps it
    // alive for the worker. Both are undone on the main loop only after the answer is set.
    soup_server_message_pause(msg);
    g_object_ref(msg);
    std::thread([msg, work = std::move(work)] {
      // work() runs on the worker. Setting the response and unpausing happen back on the default
      // main context, which then frees the pair.
      auto* done = new std::pair<SoupServerMessage*, Answer>(msg, work());
      g_main_context_invoke(
          nullptr,
          [](gpointer data) -> gboolean {
            auto* d = static_cast<std::pair<SoupServerMessage*, Answer>*>(data);
            respond(d->first, d->second);
            soup_server_message_unpause(d->first);
            g_object_unref(d->first);
            delete d;
            return G_SOURCE_REMOVE;
          },
          done);
    }).detach();
  }

  static Answer text(int status, std::string body, std::string type = "text/plain; charset=utf-8") {
    Answer a;
    a.status = status;
    a.content_type = std::move(type);
    a.body = std::move(body);
    return a;
  }

  // The window commands of the grant, as the fake shell's windows know them.
  Answer window_command(const std::string& label, const std::string& command) {
    // The permission check comes first, so a command the grant denies for this label gets 400 with
    // its name. A label with no window answers a zero position or size. Any other allowed command
    // answers null.
    if (!context_.permissions.allows(command, label)) return text(400, "command " + command + " not allowed");
    namespace granted = main::granted;
    auto w = core_.shell.window(label);
    if (command == granted::outer_position) {
      shell::Point p = w ? w->position : shell::Point{};
      return text(200, json{{"x", p.x}, {"y", p.y}}.dump(), "application/json");
    }
    if (command == granted::inner_size) {
      shell::Size s = w ? w->size : shell::Size{};
      return text(200, json{{"height", s.h}, {"width", s.w}}.dump(), "application/json");
    }
    if (command == granted::scale_factor) return text(200, "1", "application/json");
    if (command == granted::is_focused) return text(200, "false", "application/json");
    return text(200, "null", "application/json");
  }

  // The core's clock is wall time in milliseconds plus the offset. For example, after a POST of
  // {"advance":5000}, each tick sets it to the current time plus 5000.
  static gboolean tick_clock(gpointer self) {
    auto* b = static_cast<Bridge*>(self);
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    b->core_.clock = now + b->clock_offset_.load();
    return G_SOURCE_CONTINUE;
  }

  // Op "voice" from the compose page, answered by the test's script when one is set.
  std::optional<Answer> scripted_voice(const std::string& label, const std::string& command, const std::string& body) {
    // Only `dispatch` from the compose window can be scripted. Everything else returns nullopt and
    // goes to the core.
    if (command != "dispatch" || label != "compose") return std::nullopt;
    // Parsing without exceptions means a malformed body is not an object here, so it falls through
    // to the core, which answers it.
    json call = json::parse(body, nullptr, false);
    if (!call.is_object() || call.value("op", json()) != "voice") return std::nullopt;
    json action = call.contains("args") && call["args"].is_object() ? call["args"].value("action", json()) : json();
    std::lock_guard lock(voice_mutex_);
    // While no script is set (at start, or after a POST of null), op "voice" goes to the core.
    if (!voice_script_.is_object()) return std::nullopt;
    // Every scripted call is recorded, and a non-string action is recorded as "".
    std::string name = action.is_string() ? action.get<std::string>() : "";
    voice_actions_.push_back(name);
    json reply = voice_script_.value("replies", json::object()).value(name, json());
    // A string reply is a failure with that text. Any other reply, or none, succeeds with null and
    // schedules the action's events.
    if (reply.is_string()) return text(400, reply.get<std::string>());
    // Each event goes to the compose window `after` ms later on the main loop. For example,
    // {"events":{"a":[{"name":"n","after":300}]}} makes action "a" emit "n" to compose 300 ms
    // after the call.
    for (const auto& event : voice_script_.value("events", json::object()).value(name, json::array())) {
      auto* later = new std::pair<Bridge*, json>(this, event);
      g_timeout_add(event.value("after", 0u), &Bridge::send_scripted, later);
    }
    return text(200, "null", "application/json");
  }

  static gboolean send_scripted(gpointer data) {
    // Owning the pair here frees it after the single emit. The payload is sent as "null" when the
    // event has none.
    std::unique_ptr<std::pair<Bridge*, json>> later(static_cast<std::pair<Bridge*, json>*>(data));
    const json& event = later->second;
    later->first->core_.shell.emit("compose", event.at("name").get<std::string>(), event.value("payload", json()).dump());
    return G_SOURCE_REMOVE;
  }

  // Binary bodies skip the voice script. A command the fake shell does not handle falls back to
  // window_command. Otherwise success answers 200 with the reply text and failure answers 400 with
  // the error.
  Answer page_command(const std::string& label, const std::string& command, std::string body, bool binary) {
    if (!binary)
      if (auto scripted = scripted_voice(label, command, body)) return *scripted;
    auto result = core_.shell.call(label, command, std::move(body), binary);
    if (!result.handled) return window_command(label, command);
    return result.ok ? text(200, result.text, "application/json") : text(400, result.text);
  }

  // Sends the op as a `dispatch` command from the label in `as`, with empty args when none are
  // given. It always answers 200 with an ok flag, and a missing `op` or `as` throws into the
  // caller's 400.
  Answer test_call(const std::string& body) {
    json request = json::parse(body);
    json args = request.contains("args") ? request.at("args") : json::object();
    std::string dispatch = ja::dump(json{{"op", request.at("op")}, {"args", args}});
    auto out = core_.command(request.at("as").get<std::string>(), "dispatch", dispatch);
    json answer{{"ok", out.ok}};
    if (out.ok) answer["reply"] = json::parse(out.text);
    else answer["error"] = out.text;
    return text(200, answer.dump(), "application/json");
  }

  // Labels the shell no longer has a window for are skipped. A window without a View lists "view"
  // from an empty optional.
  Answer test_windows() {
    json list = json::array();
    auto views = core_.desk.views.copy();
    for (const auto& label : core_.shell.labels()) {
      auto w = core_.shell.window(label);
      if (!w) continue;
      auto view = views.find(label);
      list.push_back({{"label", label}, {"visible", w->visible}, {"x", w->position.x}, {"y", w->position.y},
                      {"w", w->size.w}, {"h", w->size.h},
                      {"view", desktop::view_to_json(view == views.end() ? std::nullopt : std::optional(view->second))}});
    }
    return text(200, list.dump(), "application/json");
  }

  // Routes are tried in order, and the assets are last. Any exception thrown on this thread
  // becomes a 400 whose body is its message.
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* raw_path, GHashTable* query, gpointer self) {
    auto* b = static_cast<Bridge*>(self);
    std::string path = raw_path ? raw_path : "/";
    std::string method = soup_server_message_get_method(msg);
    try {
      if (path.starts_with("/__ipc/") && method == "POST") {
        // Skipping 7 characters drops "/__ipc/", so "/__ipc/stage_image" gives the command
        // "stage_image".
        char* unescaped = g_uri_unescape_string(path.c_str() + 7, nullptr);
        std::string command = unescaped ? unescaped : "";
        g_free(unescaped);
        std::string label = query_value(query, "label");
        const char* type = soup_message_headers_get_content_type(soup_server_message_get_request_headers(msg), nullptr);
        std::string_view t = type ? type : "";
        bool binary = !(t == "application/json" || t.starts_with("text/"));
        std::string body = request_body(msg);
        // The lambda is mutable so it can move its captured body into page_command.
        return b->answer_later(msg, [b, label, command, body = std::move(body), binary]() mutable {
          return b->page_command(label, command, std::move(body), binary);
        });
      }
      if (path == "/__test/call" && method == "POST") {
        std::string body = request_body(msg);
        return b->answer_later(msg, [b, body] {
          try {
            return b->test_call(body);
          } catch (const std::exception& e) {
            return text(400, e.what());
          }
        });
      }
      if (path == "/__test/emit" && method == "POST") {
        json request = json::parse(request_body(msg));
        std::string to = request.at("to").get<std::string>();
        std::string payload = request.contains("payload") ? request.at("payload").dump() : "null";
        if (to == "*") b->core_.shell.emit_all(request.at("name").get<std::string>(), payload);
        else b->core_.shell.emit(to, request.at("name").get<std::string>(), payload);
        return respond(msg, text(200, "null", "application/json"));
      }
      if (path == "/__test/windows") return respond(msg, b->test_windows());
      if (path == "/__test/clock" && method == "POST") {
        // Offsets add up across calls. The immediate tick makes the next request see the new time
        // without waiting for the timer.
        b->clock_offset_ += json::parse(request_body(msg)).value("advance", int64_t{0});
        tick_clock(b);
        return respond(msg, text(200, "null", "application/json"));
      }
      // A POST replaces the script and clears the recorded actions. Any other method reads those
      // actions back.
      if (path == "/__test/voice") {
        std::lock_guard lock(b->voice_mutex_);
        if (method == "POST") {
          b->voice_script_ = json::parse(request_body(msg));
          b->voice_actions_.clear();
          return respond(msg, text(200, "null", "application/json"));
        }
        return respond(msg, text(200, json{{"actions", b->voice_actions_}}.dump(), "application/json"));
      }
      if (path == "/__test/sharing" && method == "POST") {
        json request = json::parse(request_body(msg));
        json chosen = request.value("save_path", json());
        // Anything other than a string, null included, leaves the save path unset.
        b->core_.sharing.save_path =
            chosen.is_string() ? std::optional<std::filesystem::path>(chosen.get<std::string>()) : std::nullopt;
        return respond(msg, text(200, "null", "application/json"));
      }
      if (path == "/__test/recorded")
        return respond(msg, text(200, json{{"facilities", b->core_.facilities.taken()}, {"sharing", b->core_.sharing.taken()}}.dump(),
                                 "application/json"));
      if (path == "/__test/window" && method == "POST") {
        json request = json::parse(request_body(msg));
        std::optional<desktop::View> view;
        if (request.contains("view")) view = desktop::deserialize_view(request.at("view"));
        b->core_.give_window(request.at("label").get<std::string>(), view, ja::as_flag(ja::find(request, "open")));
        return respond(msg, text(200, "null", "application/json"));
      }
      if (path.starts_with("/__image/")) {
        // substr(8) keeps the slash, so "/__image/a.png" passes "/a.png".
        auto r = store::image_response(b->core_.store(), path.substr(8));
        return respond(msg, Answer{r.status, r.content_type, std::move(r.body), r.headers});
      }
      // Only GET and HEAD reach the asset table. Other methods get 405.
      if (method != "GET" && method != "HEAD") return respond(msg, text(405, "method not allowed"));
      auto r = main::serve_asset(b->context_, path);
      respond(msg, Answer{r.status, r.content_type, std::move(r.body), r.headers});
    } catch (const std::exception& e) {
      respond(msg, text(400, e.what()));
    }
  }

  // Each connection is stored with the label from its query string, or "" without one. It holds a
  // reference until its "closed" signal.
  static void on_socket(SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* connection,
                        gpointer self) {
    auto* b = static_cast<Bridge*>(self);
    std::string label;
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) {
      GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr);
      if (params) {
        label = query_value(params, "label");
        g_hash_table_unref(params);
      }
    }
    g_object_ref(connection);
    b->sockets_.emplace(connection, label);
    // The closed handler removes the connection from sockets_ and drops that reference.
    g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer self) {
                       auto* b = static_cast<Bridge*>(self);
                       b->sockets_.erase(c);
                       g_object_unref(c);
                     }),
                     b);
  }

  static gboolean deliver_event(gpointer data) {
    auto* pair = static_cast<std::pair<Bridge*, shell::fake::SentEvent*>*>(data);
    Bridge* b = pair->first;
    std::unique_ptr<shell::fake::SentEvent> e(pair->second);
    delete pair;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing on
    // the main loop.
    std::string frame = json{{"name", e->name}, {"payload", json::parse(e->json, nullptr, false)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    for (auto& [connection, label] : b->sockets_) {
      // An event sent to "*" goes to every open socket. Any other event goes to each open socket
      // whose label matches.
      if (e->label != "*" && e->label != label) continue;
      if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_send_text(connection, frame.c_str());
    }
    return G_SOURCE_REMOVE;
  }

  TestCore core_;
  // The total milliseconds added through /__test/clock.
  std::atomic<int64_t> clock_offset_{0};
  std::mutex voice_mutex_;
  json voice_script_;
  std::vector<std::string> voice_actions_;
  main::AppContext context_;
  SoupServer* server_ = nullptr;
  // Used only on the main loop, by on_socket, the closed handler and deliver_event.
  std::map<SoupWebsocketConnection*, std::string> sockets_;
};

}  // namespace

// Returns 1 if the port cannot be bound. Otherwise it runs the default main loop, which stays
// inside g_main_loop_run while the bridge serves.
int run_bridge(std::optional<std::filesystem::path> data_dir, uint16_t port) {
  auto bridge = std::make_unique<Bridge>(std::move(data_dir));
  if (!bridge->listen(port)) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace velmora::testing
