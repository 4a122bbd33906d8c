/*
 * Thin wrappers that turn application events into shell messages. Each one picks an event name and
 * a target, serializes the payload to JSON text, and then either calls emit_all for every window
 * or emit for one labelled window. Events without a payload send the text null, and numbers go as
 * their decimal text. The compose variants fix the label to "compose". ignore_failure runs an
 * emitter and swallows util::Failure and types derived from it, so any other exception still
 * propagates.
 */
#include "commands/events.hpp"

#include "commands/records.hpp"
#include "shell/shell.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::commands {

namespace ja = util::json_args;

void emit_outside(main::App& app, const nlohmann::json& payload) { app.shell->emit_all("outside", ja::dump(payload)); }

void emit_settings_changed(main::App& app, const store::Settings& settings) {
  // Sent through settings_in_order so the fields arrive in insertion order rather than the sorted
  // order a plain json object dumps in.
  app.shell->emit_all("settings-changed", ja::dump(settings_in_order(settings)));
}

void emit_opacity_preview(main::App& app, int32_t value) { app.shell->emit_all("opacity-preview", std::to_string(value)); }

void emit_removed_to_window(main::App& app, std::string_view label, int64_t id) {
  app.shell->emit(label, "removed", std::to_string(id));
}

void emit_removed_to_compose(main::App& app, int64_t id) { emit_removed_to_window(app, "compose", id); }

void emit_note_opacity_to_window(main::App& app, std::string_view label, const nlohmann::json& payload) {
  app.shell->emit(label, "note-opacity", ja::dump(payload));
}

void emit_note_opacity_to_compose(main::App& app, const nlohmann::json& payload) {
  emit_note_opacity_to_window(app, "compose", payload);
}

void emit_close_editor_to_label(main::App& app, std::string_view label, std::string_view reason) {
  // The reason is wrapped in a json string, so the page receives a quoted and escaped JSON string
  // rather than raw text.
  app.shell->emit(label, "close-editor", ja::dump(nlohmann::json(std::string(reason))));
}

void emit_to_panel(main::App& app, std::string_view name) { app.shell->emit("panel", name, "null"); }

void emit_context_to_label(main::App& app, std::string_view label, const desktop::View& view) {
  auto [name, payload] = desktop::view_event_payload("context", view);
  app.shell->emit(label, name, payload);
}

void emit_compose_request(main::App& app, std::string_view label) { app.shell->emit(label, "compose-request", "null"); }

void emit_named_to_label(main::App& app, std::string_view label, std::string_view name, uint64_t value) {
  app.shell->emit(label, name, std::to_string(value));
}

void ignore_failure(const std::function<void()>& emit) {
  try {
    emit();
  } catch (const util::Failure&) {
  }
}

}  // namespace velmora::commands
