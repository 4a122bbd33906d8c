// Prepares a data folder for the desktop tests: one pinned note for each
// title given, saved through the store; a title starting with "+" (left
// out of the title) is kept on top. --unpinned: notes that only the list
// shows, no window each.
//   seed_notes [--unpinned] <data folder> <title>...
// Prints the new notes' ids, one a line.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "store/store.hpp"

int main(int argc, char** argv) {
  const bool pinned = !(argc > 1 && std::string_view(argv[1]) == "--unpinned");
  if (!pinned) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: seed_notes [--unpinned] <data folder> <title>...\n");
    return 2;
  }
  try {
    auto store = velmora::store::open_at(argv[1]);
    for (int i = 2; i < argc; ++i) {
      std::string title = argv[i];
      const bool on_top = title.starts_with("+");
      if (on_top) title.erase(0, 1);
      velmora::store::Edit edit;
      edit.title = title;
      edit.body = "Notiz " + title;
      edit.source = "typed";
      int64_t id = velmora::store::save_note(*store, edit, false).id;
      if (pinned) velmora::store::set_pinned(*store, id, true);
      if (on_top) velmora::store::set_always_on_top(*store, id, true);
      std::printf("%lld\n", static_cast<long long>(id));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed_notes: %s\n", e.what());
    return 1;
  }
  return 0;
}
