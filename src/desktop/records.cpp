/*
 * Adapts the notes store to the Records interface. StoreRecords keeps a reference to a
 * store::Store and forwards each call to the matching store function, so the store must outlive
 * the object store_records returns. Only load_window_layout runs inside store::with_lock and hands
 * the connection to the loader; the other calls pass the store itself.
 */
#include "desktop/records.hpp"

#include "util/failure.hpp"

namespace velmora::desktop {
namespace {

class StoreRecords : public Records {
 public:
  explicit StoreRecords(store::Store& store) : store_(store) {}
  NoteFlags note_flags(int64_t id) override { return store::note_flags(store_, id); }
  bool note_exists(int64_t id) override { return store::note_exists(store_, id); }
  void set_pinned(int64_t id, bool pinned) override { store::set_pinned(store_, id, pinned); }
  std::optional<Geometry> load_placement(int64_t id) override { return store::load_placement(store_, id); }
  void save_placement(int64_t id, const Geometry& g) override { store::save_placement(store_, id, g); }
  std::optional<Geometry> load_window_layout(std::string_view kind) override {
    return store::with_lock(store_, [&](store::Connection& conn) { return store::load_window_layout(conn, kind); });
  }
  void save_window_layout(std::string_view kind, const Geometry& g) override {
    store::save_window_layout(store_, kind, g);
  }
  // Forgetting maps to the store's reset functions.
  void forget_placement(int64_t id) override { store::reset_placement(store_, id); }
  void forget_window_layout(std::string_view kind) override { store::reset_window_layout(store_, kind); }
  void hide_placement(int64_t id) override { store::hide_placement(store_, id); }
  // Maps to the store's always-on-top setter.
  void set_foreground_note(int64_t id, bool on_top) override { store::set_always_on_top(store_, id, on_top); }

 private:
  store::Store& store_;
};

}  // namespace

std::unique_ptr<Records> store_records(store::Store& store) { return std::make_unique<StoreRecords>(store); }

}  // namespace velmora::desktop
