#pragma once
// Helpers shared by the window manager's files; not part of its interface.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"

namespace velmora::desktop::detail {

Desk& desk(main::App& app);

// The present lock. Never taken on the main thread (the main thread must not
// wait for a worker that waits for it).
std::unique_lock<RankedMutex> take_present(main::App& app);

// Sends an event; throws the shell's failure.
void emit(main::App& app, std::string_view label, std::string_view name, const std::string& json);
// Sends an event and drops a failure.
void emit_quiet(main::App& app, std::string_view label, std::string_view name, const std::string& json);
void emit_context(main::App& app, std::string_view label, const View& view);

// Runs a job on the blocking pool (inline when the program has none).
void spawn(main::App& app, std::function<void()> job);

// A hover preview from the panel that nothing else keeps open.
bool is_card_preview(const View& v);

bool in_set(Guarded<std::set<std::string>>& set, const std::string& label);
bool erase_from(Guarded<std::set<std::string>>& set, const std::string& label);  // true when it was there
void insert_into(Guarded<std::set<std::string>>& set, const std::string& label);
bool has_appeared(main::App& app, const std::string& label);
void forget_appeared(main::App& app, const std::string& label);  // notifies the waiters
void store_view(main::App& app, const std::string& label, const View& view);

// While quitting: tells an editor to save and close, and takes its page as
// gone when it does not answer.
void ask_to_save(main::App& app, const std::string& label);

// Whether the page of `label` was loading again after its web process ended;
// it is not, from now.
bool take_reloaded(main::App& app, const std::string& label);
// A closed window's page ends start again with its next window.
void forget_page_ends(main::App& app, const std::string& label);

}  // namespace velmora::desktop::detail
