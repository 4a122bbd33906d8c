#pragma once
// What the window manager needs from the notes store: note flags, pins,
// placements, layouts and the always-on-top set. The program's records are
// the store's; tests give a table of their own.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::desktop {

// A saved placement: x, y physical px; w, h, restore_h logical px.
struct Geometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t restore_h = 0;
  bool collapsed = false;
  bool operator==(const Geometry&) const = default;
};

struct NoteFlags {
  bool draft = false;
  bool pinned = false;
  bool always_on_top = false;
};

// Every call may throw util::Failure with the store's text.
class Records {
 public:
  virtual ~Records() = default;
  virtual NoteFlags note_flags(int64_t id) = 0;
  virtual bool note_exists(int64_t id) = 0;
  virtual void set_pinned(int64_t id, bool pinned) = 0;
  virtual std::optional<Geometry> load_placement(int64_t id) = 0;
  virtual void save_placement(int64_t id, const Geometry& g) = 0;
  virtual std::optional<Geometry> load_window_layout(std::string_view kind) = 0;
  virtual void save_window_layout(std::string_view kind, const Geometry& g) = 0;
  virtual void forget_placement(int64_t id) = 0;                // the note's win_* columns
  virtual void forget_window_layout(std::string_view kind) = 0;  // the window_layouts row
  virtual void hide_placement(int64_t id) = 0;                   // "remove from the desktop"
  // Checks the note is live ("Notiz nicht verfügbar." otherwise), then adds
  // it to or removes it from the always-on-top set.
  virtual void set_foreground_note(int64_t id, bool on_top) = 0;
};

}  // namespace velmora::desktop
