#pragma once
// Desk: the window manager's state. One per process, built empty with the
// shell, never persisted. Each part has its own ranked mutex (locks.hpp);
// the setting, present and sweep locks guard no data but serialise whole
// operations.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "desktop/hooks.hpp"
#include "desktop/locks.hpp"
#include "desktop/records.hpp"
#include "desktop/view.hpp"

namespace velmora::desktop {

struct ComposeQueue {
  std::deque<View> requests;
  uint64_t generation = 0;
};

struct HoverState {
  std::optional<int64_t> hovered_card;
  std::optional<int64_t> panel_pick;
  std::set<int64_t> excluded;
  uint64_t epoch = 0;
  uint64_t last_sequence = 0;
  bool active = false;
  bool busy = false;
};

struct ActiveNote {
  std::optional<uint32_t> tick;
  int64_t id = 0;
};

// An editor told to save and close for the quit, and what its page did since.
struct QuitAsk {
  uint64_t ask = 0;    // which telling this is; a later one replaces it
  uint64_t steps = 0;  // calls of the page begun or answered since it was told
  uint64_t seen = 0;   // `steps` when the bound last ran out
  bool dictating = false;  // compose's dictation was being worked on when the bound last ran out
};

// The calls of each page not answered yet, by label, counted at all times: a
// save begun before the quit is the page's answer too. And the editors told
// to save for the quit.
struct PageCalls {
  std::map<std::string, int> under_way;
  uint64_t answered = 0;  // calls answered so far
  std::map<std::string, QuitAsk> asked;
};

// When each window's page last ended with its web process (epoch ms, the
// ends within the count's span), and the windows whose page loads again
// after such an end and has not reported ready since.
struct PageEnds {
  std::map<std::string, std::deque<int64_t>> times;
  std::set<std::string> reloading;
};

class Desk {
 public:
  Desk();
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  Guarded<ComposeQueue> compose{Rank::compose};
  Guarded<HoverState> hover{Rank::hover};
  Guarded<double> scale{Rank::scale, 0.0};
  Guarded<std::map<std::string, View>> views{Rank::views};
  Guarded<std::set<std::string>> open{Rank::open};
  Guarded<std::set<std::string>> suspended{Rank::suspended};
  Guarded<std::map<std::string, int64_t>> appeared{Rank::appeared};
  std::condition_variable_any appeared_changed;
  Guarded<std::optional<ActiveNote>> active{Rank::active};
  Guarded<PageCalls> page_calls{Rank::page_calls};
  std::condition_variable_any page_call_answered;
  Guarded<PageEnds> page_ends{Rank::page_ends};

  std::atomic<uint64_t> next_reader{0};
  std::atomic<uint64_t> popup_generation{0};
  std::atomic<uint64_t> notes_revision{0};
  std::atomic<uint64_t> quit_asks{0};

  RankedMutex setting{Rank::setting};
  RankedMutex present{Rank::present};
  RankedMutex sweep{Rank::sweep};

  std::atomic<bool> panel_pin{false};
  std::atomic<bool> shortcut_notice{false};
  std::atomic<bool> quitting{false};
  // The panel's page ended too often: it loads again when the panel is next called up.
  std::atomic<bool> panel_page_gone{false};

  // Wiring set up with the program (or a test): the native layer's hooks,
  // the store's records and the clock (epoch ms). Without hooks the
  // default Hooks is used; without records the store is reached directly.
  std::unique_ptr<Hooks> hooks;
  std::unique_ptr<Records> records;
  std::function<int64_t()> clock;
};

}  // namespace velmora::desktop
