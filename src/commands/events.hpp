#pragma once
// The events the application core pushes to pages. Each emitter throws the
// shell's failure when the shell cannot take the event; the caller decides
// whether that fails its op (`ignore_failure` for the best-effort ones).
// Sending to a label without a window is no failure.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/view.hpp"
#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::commands {

void emit_outside(main::App& app, const nlohmann::json& payload);                   // every window
void emit_settings_changed(main::App& app, const store::Settings& settings);        // every window, field order
void emit_opacity_preview(main::App& app, int32_t value);                           // every window
void emit_removed_to_window(main::App& app, std::string_view label, int64_t id);
void emit_removed_to_compose(main::App& app, int64_t id);
void emit_note_opacity_to_window(main::App& app, std::string_view label, const nlohmann::json& payload);
void emit_note_opacity_to_compose(main::App& app, const nlohmann::json& payload);
void emit_close_editor_to_label(main::App& app, std::string_view label, std::string_view reason);
void emit_to_panel(main::App& app, std::string_view name);  // payload null
void emit_context_to_label(main::App& app, std::string_view label, const desktop::View& view);  // field order
void emit_compose_request(main::App& app, std::string_view label);
void emit_named_to_label(main::App& app, std::string_view label, std::string_view name, uint64_t value);

// Runs an emit whose failure the op ignores.
void ignore_failure(const std::function<void()>& emit);

}  // namespace velmora::commands
