#pragma once
// velmora::desktop: the window manager. Windows by label, their View, their
// creation, placement, showing, reuse and closing; the panel and the card
// hover preview; the compose flow; the active note, the notes revision and
// toasts; the reaction to full-screen applications and quitting.
//
// Every function takes the application handle. The window manager talks to
// windows only through shell::Shell, by label, and to the native layer only
// through Hooks. Failures are thrown as util::Failure with the text the
// page shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desk.hpp"
#include "desktop/hooks.hpp"
#include "desktop/records.hpp"
#include "desktop/view.hpp"
#include "main/app.hpp"

namespace velmora::desktop {

// --- state
double ui_scale(main::App& app);  // 1.0 for a stored value <= 0 or NaN
Hooks& hooks(main::App& app);
Records& records(main::App& app);
int64_t now_ms(main::App& app);

// --- queries on the views map (copies, never references)
std::optional<View> view_of(main::App& app, std::string_view label);
std::optional<std::string> note_window_label(main::App& app, int64_t id);
bool is_free_note_view(const View& view);
bool has_free_note_view(main::App& app);
std::optional<std::pair<std::string, View>> find_free_note_view(main::App& app);
bool note_has_no_window(main::App& app, std::optional<int64_t> id);
bool is_window_visible_opt(main::App& app, const std::optional<std::string>& label);
std::optional<std::string> window_not_on_fullscreen_monitor(main::App& app, const std::optional<std::string>& label);

}  // namespace velmora::desktop
