#pragma once
// The ops behind the router (inside the commands module). Each gets one call's
// context and answers one JSON value or throws util::Failure.
#include <string>

#include <nlohmann/json.hpp>

#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::commands::ops {

struct Call {
  main::App& app;
  store::Store& store;
  const std::string& caller;  // the calling window's label
  const nlohmann::json& args;
  bool want_text = false;      // a large reply may come as text
};

// An op's answer: a JSON value, or (for the large ones) the reply already as
// JSON text.
struct Reply {
  template <class T>
  Reply(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: any JSON value is a reply
  static Reply text(std::string json_text) {
    Reply r(nullptr);
    r.json_text = std::move(json_text);
    return r;
  }
  nlohmann::json value;
  std::string json_text;  // not empty: the reply as text
};

using Op = Reply (*)(const Call&);

// A board page as "list" answers it: the revision read before the query, the
// pinned compose draft marked.
struct Board {
  store::NotePage page;
  uint64_t revision = 0;
};
Board board_page(main::App& app, store::Store& store, bool archived, const std::string& query, uint64_t offset,
                 uint64_t limit);

// notes, settings and sharing
Reply list(const Call& c);
Reply note(const Call& c);
Reply save(const Call& c);
Reply undo(const Call& c);
Reply change(const Call& c);
Reply deletion_final(const Call& c);
Reply unstage(const Call& c);
Reply voice_drafts(const Call& c);
Reply menu_note(const Call& c);
Reply saved_height(const Call& c);
Reply opacity(const Call& c);
Reply preview_opacity(const Call& c);
Reply setting(const Call& c);
Reply settings(const Call& c);
Reply share(const Call& c);
Reply print(const Call& c);
Reply voice(const Call& c);
Reply website(const Call& c);

// windows
Reply open(const Call& c);
Reply follow(const Call& c);
Reply park(const Call& c);
Reply park_window(const Call& c);
Reply remove_window(const Call& c);
Reply drop(const Call& c);
Reply ready(const Call& c);
Reply context(const Call& c);
Reply panel(const Call& c);
Reply panel_pin(const Call& c);
Reply panel_pointer(const Call& c);
Reply panel_hover_point(const Call& c);
Reply preview_card(const Call& c);
Reply reset(const Call& c);
Reply height(const Call& c);
Reply geometry(const Call& c);
Reply display_layout(const Call& c);
Reply cursor(const Call& c);
Reply notice(const Call& c);
Reply outside(const Call& c);
Reply compose_next(const Call& c);
Reply compose_present(const Call& c);
Reply compose_dismiss(const Call& c);
Reply compose_pin(const Call& c);
Reply note_foreground(const Call& c);
Reply shutdown(const Call& c);
Reply cancel_quit(const Call& c);

}  // namespace velmora::commands::ops
