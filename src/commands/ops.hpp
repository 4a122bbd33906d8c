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
};

using Op = nlohmann::json (*)(const Call&);

// The first board page as "list" answers it: the revision read before the
// query, the pinned compose draft marked.
nlohmann::json board_page(main::App& app, store::Store& store, bool archived, const std::string& query, uint64_t offset,
                          uint64_t limit);

// notes, settings and sharing
nlohmann::json list(const Call& c);
nlohmann::json note(const Call& c);
nlohmann::json save(const Call& c);
nlohmann::json undo(const Call& c);
nlohmann::json change(const Call& c);
nlohmann::json deletion_final(const Call& c);
nlohmann::json unstage(const Call& c);
nlohmann::json voice_drafts(const Call& c);
nlohmann::json menu_note(const Call& c);
nlohmann::json saved_height(const Call& c);
nlohmann::json opacity(const Call& c);
nlohmann::json preview_opacity(const Call& c);
nlohmann::json setting(const Call& c);
nlohmann::json settings(const Call& c);
nlohmann::json share(const Call& c);
nlohmann::json print(const Call& c);
nlohmann::json voice(const Call& c);
nlohmann::json website(const Call& c);

// windows
nlohmann::json open(const Call& c);
nlohmann::json follow(const Call& c);
nlohmann::json park(const Call& c);
nlohmann::json park_window(const Call& c);
nlohmann::json remove_window(const Call& c);
nlohmann::json drop(const Call& c);
nlohmann::json ready(const Call& c);
nlohmann::json context(const Call& c);
nlohmann::json panel(const Call& c);
nlohmann::json panel_pin(const Call& c);
nlohmann::json panel_pointer(const Call& c);
nlohmann::json panel_hover_point(const Call& c);
nlohmann::json preview_card(const Call& c);
nlohmann::json reset(const Call& c);
nlohmann::json height(const Call& c);
nlohmann::json geometry(const Call& c);
nlohmann::json display_layout(const Call& c);
nlohmann::json cursor(const Call& c);
nlohmann::json notice(const Call& c);
nlohmann::json outside(const Call& c);
nlohmann::json compose_next(const Call& c);
nlohmann::json compose_present(const Call& c);
nlohmann::json compose_dismiss(const Call& c);
nlohmann::json compose_pin(const Call& c);
nlohmann::json note_foreground(const Call& c);
nlohmann::json shutdown(const Call& c);
nlohmann::json cancel_quit(const Call& c);

}  // namespace velmora::commands::ops
