#pragma once
// Dictation and export/sharing as the ops reach them. Until those parts of
// the program exist, each fails with a plain sentence.
#include <string>

#include <nlohmann/json.hpp>

#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::commands {

// Op "voice": start, stop or cancel dictation.
void voice_request(main::App& app, const std::string& action);

// Op "share" for every action but "print": export, QR code, clipboard, mail,
// chats, WhatsApp and the share sheet. Answers the op's reply.
nlohmann::json share_note(main::App& app, const std::string& caller, const store::Note& note, const std::string& action);

}  // namespace velmora::commands

#include <optional>
#include <string_view>

#include "desktop/view.hpp"

// The window manager's calls the ops make that the window manager does not
// offer yet. The state-only ones act on Desk; the others fail plainly.
namespace velmora::commands::wm {

uint64_t compose_generation(main::App& app);
void notify_notes_changed(main::App& app);
std::optional<int64_t> pinned_compose_note(main::App& app);
std::optional<int64_t> active_note(main::App& app);
void bind_compose_note(main::App& app, uint64_t generation, int64_t id);
std::optional<desktop::View> compose_next(main::App& app, const std::string& caller, uint64_t generation);

void open_view(main::App& app, desktop::View view, bool show, bool hover, uint64_t epoch);
void open_from_page(main::App& app, const std::string& caller, desktop::View view, std::optional<uint64_t> hover_sequence);
void follow_view(main::App& app, const std::string& caller, desktop::View view);
void park_window(main::App& app, const std::string& caller);
void park_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation);
void remove_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation);
bool close_window(main::App& app, const std::string& caller, bool selection, std::optional<uint64_t> popup_generation,
                  std::optional<int64_t> expected_id);
void window_ready(main::App& app, const std::string& caller, std::optional<int64_t> id);
void set_panel_visible(main::App& app, bool show);
void set_panel_pin(main::App& app, bool value);
void preview_card(main::App& app, std::optional<int64_t> id, uint64_t sequence);
void reset_layout(main::App& app, std::string_view label);
void set_window_height(main::App& app, std::string_view label, int32_t height, std::optional<int32_t> restore_height);
void save_layout(main::App& app, std::string_view label, std::optional<int32_t> restore_height);
void relayout_displays(main::App& app);
void apply_ui_scale(main::App& app, int32_t percent);
void show_toast(main::App& app, const std::string& message, std::optional<std::string> undo);
void present_compose(main::App& app, const std::string& caller, uint64_t generation, const desktop::View& request);
bool dismiss_compose(main::App& app, const std::string& caller, uint64_t generation);
void set_compose_pinned(main::App& app, bool value);
void set_note_foreground(main::App& app, std::optional<int64_t> id, std::optional<uint64_t> generation, bool value);
void shutdown(main::App& app);

}  // namespace velmora::commands::wm
