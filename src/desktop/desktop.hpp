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
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <map>
#include <mutex>

#include "desktop/desk.hpp"
#include "desktop/geometry.hpp"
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
// Op "setting" changes one setting at a time under this lock, from reading
// the one before to the event: the interface scale applied last is then the
// one stored last. Never taken on the main thread.
std::unique_lock<RankedMutex> take_setting(main::App& app);

// --- queries on the views map (copies, never references)
std::optional<View> view_of(main::App& app, std::string_view label);
std::optional<std::string> note_window_label(main::App& app, int64_t id);
bool is_free_note_view(const View& view);
bool has_free_note_view(main::App& app);
std::optional<std::pair<std::string, View>> find_free_note_view(main::App& app);
bool note_has_no_window(main::App& app, std::optional<int64_t> id);
bool is_window_visible_opt(main::App& app, const std::optional<std::string>& label);
std::optional<std::string> window_not_on_fullscreen_monitor(main::App& app, const std::optional<std::string>& label);


// --- creation and the reader pool
void create_window(main::App& app, const std::string& label, const View& view);
void create_window_task(main::App& app, const std::string& label, const View& view);
void ensure_spare_reader(main::App& app);
void ensure_spare_reader_for_panel(main::App& app);
void suspend_spare_reader(main::App& app);

// --- presenting, op "ready" and the start-up restore
void present_window(main::App& app, const std::string& label, const View& view);
void emit_appeared(main::App& app, const std::string& label, const View& view);
void window_ready(main::App& app, const std::string& caller, std::optional<int64_t> id);  // op "ready"
void present_restored_windows(main::App& app);  // main thread
void startup_restore_task(main::App& app, const std::vector<int64_t>& pinned_ids);
bool wait_while_appeared(main::App& app, const std::string& label);  // true: 24 ms ran out

// --- opening
void open_view(main::App& app, View view, bool show, bool hover, uint64_t epoch);
void open_view_task(main::App& app, const std::string& label);  // spawns; errors become a toast
// Op "open" (owner := caller; with a hover sequence, a card preview request).
void open_from_page(main::App& app, const std::string& caller, View view, std::optional<uint64_t> hover_sequence);
// Op "follow": a menu opens a window for the window that opened the menu.
void follow_view(main::App& app, const std::string& caller, View view);
std::optional<std::string> reuse_free_note_slot(main::App& app, const View& request);

// --- closing and popups
bool close_window(main::App& app, const std::string& caller, bool selection, std::optional<uint64_t> popup_generation,
                  std::optional<int64_t> expected_id);  // op "drop"
void close_window_by_label(main::App& app, const std::string& label, bool keep_pin);
// Ops "park-window" and "remove-window" from the menu.
void park_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation);
void remove_owner_window(main::App& app, const std::string& caller, std::optional<uint64_t> popup_generation);

// --- panel and card hover
void set_panel_visible(main::App& app, bool show);
void request_panel_close_from_grip(main::App& app);
bool panel_may_close(main::App& app);
void hide_panel_now(main::App& app);  // main thread
void set_panel_pin(main::App& app, bool value);
void preview_card(main::App& app, std::optional<int64_t> id, uint64_t sequence);
void open_card_preview(main::App& app, View view, uint64_t sequence);
void show_card_preview(main::App& app, std::optional<int64_t> previous, std::optional<int64_t> next, uint64_t epoch);
void close_hover_preview(main::App& app);  // main thread
bool is_label_foreground(main::App& app, const std::string& label, const std::optional<std::string>& under_cursor);

// --- compose
uint64_t compose_generation(main::App& app);
std::optional<View> compose_next(main::App& app, const std::string& caller, uint64_t generation);
void present_compose(main::App& app, const std::string& caller, uint64_t generation, const View& request);
bool dismiss_compose(main::App& app, const std::string& caller, uint64_t generation);
void bind_compose_note(main::App& app, uint64_t generation, int64_t id);
void set_compose_pinned(main::App& app, bool value);
std::optional<int64_t> pinned_compose_note(main::App& app);
void set_note_foreground(main::App& app, std::optional<int64_t> id, std::optional<uint64_t> generation, bool value);
// The first label after `after` (or the first at all) whose View shows the
// note (for no note: the compose window while it shows none).
std::optional<std::string> next_window_of_note(const std::map<std::string, View>& views, std::optional<int64_t> note,
                                               const std::optional<std::string>& after);
void register_compose_shortcut(main::App& app);
extern const char* const kComposeShortcut;
extern const char* const kComposeShortcutFallback;

// --- active note, notes revision, toasts, parking
void notify_notes_changed(main::App& app);
std::optional<int64_t> active_note(main::App& app);
void emit_active_note(main::App& app);
void clear_active_note(main::App& app, std::optional<int64_t> id);
void show_toast(main::App& app, const std::string& message, std::optional<std::string> undo);
void toast_error_task(main::App& app, const std::string& message);
void park_window(main::App& app, const std::string& caller);

// --- full screen and quitting
void spawn_fullscreen_sweep(main::App& app, shell::MonitorId monitor);
void fullscreen_sweep_task(main::App& app, shell::MonitorId monitor);
// Quitting waits for the editors whose page reported ready; one that stays
// silent for this bound after it was told is taken as gone.
inline constexpr std::chrono::milliseconds quit_answer_bound{10000};
void shutdown(main::App& app);
void exit_when_editors_closed(main::App& app);
void cancel_quit(main::App& app);
// A call of the page of `label` arrived, from any thread; page_call_ended
// when it is answered. While quitting, a call of an editor told to save is
// its answer, and so is one that arrived before the quit and is still under
// way: until it is answered, and for the bound after, it is not taken as gone.
void page_call_began(main::App& app, const std::string& label);
void page_call_ended(main::App& app, const std::string& label);
// The program's last wait, once the display is gone and the main thread never
// runs again (any thread but the main one): until no call of a page is under
// way, so that every save the program received is written before it ends. A
// call still under way when `bound` has passed without any call answered (one
// that never ends) is not waited for. The labels of the pages whose calls
// were left under way, none when every call was answered.
std::vector<std::string> wait_for_page_calls(main::App& app, std::chrono::milliseconds bound);
// The page of a window is gone for good: its load was given up, or in a
// quit its web process ended or it did not answer. Such a window shows
// nothing and can neither save nor close itself: it is closed (a note keeps
// its pin), so that quitting does not wait for it and a later open makes the
// window anew. The panel stays.
void window_page_lost(main::App& app, const std::string& label);
// The web process showing the page of a window ended (a crash, the kernel's
// out-of-memory killer, a signal). Outside a quit the page loads again and
// reports ready as at its creation, showing what the store holds; a window
// still shown stays where it is without taking the foreground. A page that
// ended this often within the span is lost instead: the panel then loads
// again when it is next called up. Menus, previews and the toast are lost at
// once: they are one click away.
inline constexpr int page_ends_to_lose = 3;
inline constexpr int64_t page_ends_span_ms = 60000;
void window_process_gone(main::App& app, const std::string& label);

}  // namespace velmora::desktop
