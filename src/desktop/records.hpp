#pragma once
// What the window manager needs from the notes store: note flags, pins,
// placements, layouts and the always-on-top set. The program's records are
// the store's; tests give a table of their own.
#include <cstdint>
#include <optional>
#include <memory>
#include <string_view>

#include "store/store.hpp"

namespace velmora::desktop {

using Geometry = store::Geometry;  // x, y physical px; w, h, restore_h logical px
using NoteFlags = store::NoteFlags;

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

// The program's records: the notes store itself.
std::unique_ptr<Records> store_records(store::Store& store);

}  // namespace velmora::desktop
