// Pango matches the fonts of each new font pattern on two threads of its own:
// one for the best match, one sorting all fonts for fallbacks. Each holds a
// reference to the font map until after it handed its result over, then lets
// go of its fontconfig configuration and of the font map.
//
// This program's own fontconfig functions below (exported to the libraries,
// see tests.cmake) stand in front of fontconfig's while a test holds:
// - FcFontSetSort numbers the sorting threads;
// - FcConfigDestroy keeps a numbered thread, past its hand-over, until let go;
// - FcFontSetMatch keeps the first pattern's match until a sorting thread is
//   kept, and FcFontRenderPrepare keeps the export as long: the export then
//   makes its first font from the sorted fonts, after that thread's work.
// Its own pango_cairo_font_map_new and cairo_surface_finish, which the PDF
// writer calls, tie the block to the font map and write it after the drawing.
// The test's own state is kept in relaxed atomics: it must give
// ThreadSanitizer no ordering between the export and Pango's threads that the
// export lacks.
#include "font_map_handover.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace velmora::export_::testing {

namespace {

using std::memory_order_relaxed;

std::atomic<bool> held{false};
std::atomic<int> numbered{0};     // sorting threads numbered while held
std::atomic<int> kept{0};         // of those, kept past their hand-over
std::atomic<int> let_go_from{0};  // threads numbered from here on go on
std::atomic<int> ended{0};        // numbered threads ended
std::atomic<bool> block_wanted{false};
std::atomic<bool> block_freed{false};
std::atomic<bool> block_freed_on_other_thread{false};
std::atomic<pthread_t> exporting_thread{};

// A sorting thread's number; counts the thread as ended when it exits, after
// Pango's thread function returned.
struct Number {
  int value = -1;
  ~Number() {
    if (value >= 0) ended.fetch_add(1, memory_order_relaxed);
  }
};
thread_local Number number;

// The block tied to the font map until the export writes it.
struct Block {
  std::vector<char> bytes;
};
std::atomic<Block*> unwritten_block{nullptr};

void free_block(gpointer data) {
  delete static_cast<Block*>(data);
  block_freed_on_other_thread.store(!pthread_equal(pthread_self(), exporting_thread.load(memory_order_relaxed)),
                                    memory_order_relaxed);
  block_freed.store(true, memory_order_relaxed);
}

// The libraries' own functions, looked up as the program starts (a guarded
// static would order the threads that call it for ThreadSanitizer).
template <class F>
F* next(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
using Sort = FcFontSet*(FcConfig*, FcFontSet**, int, FcPattern*, FcBool, FcCharSet**, FcResult*);
using Match = FcPattern*(FcConfig*, FcFontSet**, int, FcPattern*, FcResult*);
Sort* const fontconfig_sort = next<Sort>("FcFontSetSort");
Match* const fontconfig_match = next<Match>("FcFontSetMatch");
void (*const fontconfig_destroy)(FcConfig*) = next<void(FcConfig*)>("FcConfigDestroy");
auto* const fontconfig_prepare = next<FcPattern*(FcConfig*, FcPattern*, FcPattern*)>("FcFontRenderPrepare");
PangoFontMap* (*const pango_new_font_map)() = next<PangoFontMap*()>("pango_cairo_font_map_new");
void (*const cairo_finish)(cairo_surface_t*) = next<void(cairo_surface_t*)>("cairo_surface_finish");

constexpr auto kLongestWait = std::chrono::seconds(10);

template <class Done>
bool wait_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kLongestWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void wait_for_a_kept_thread() {
  if (held.load(memory_order_relaxed)) wait_until([] { return kept.load(memory_order_relaxed) > 0; });
}

}  // namespace

void hold_font_map_on_pango_threads() {
  numbered.store(0, memory_order_relaxed);
  kept.store(0, memory_order_relaxed);
  ended.store(0, memory_order_relaxed);
  let_go_from.store(INT_MAX, memory_order_relaxed);
  block_freed.store(false, memory_order_relaxed);
  block_freed_on_other_thread.store(false, memory_order_relaxed);
  exporting_thread.store(pthread_self(), memory_order_relaxed);
  block_wanted.store(true, memory_order_relaxed);
  held.store(true, memory_order_relaxed);
}

bool font_map_freed_on_pango_thread() {
  held.store(false, memory_order_relaxed);
  const int n = numbered.load(memory_order_relaxed);
  bool in_time = true;
  for (int i = n - 1; i >= 0; --i) {
    let_go_from.store(i, memory_order_relaxed);
    in_time = wait_until([n, i] { return ended.load(memory_order_relaxed) == n - i; }) && in_time;
  }
  in_time = wait_until([] { return block_freed.load(memory_order_relaxed); }) && in_time;
  return in_time && n > 0 && block_freed_on_other_thread.load(memory_order_relaxed);
}

}  // namespace velmora::export_::testing

using namespace velmora::export_::testing;

extern "C" FcFontSet* FcFontSetSort(FcConfig* config, FcFontSet** sets, int nsets, FcPattern* p, FcBool trim,
                                    FcCharSet** csp, FcResult* result) {
  if (held.load(memory_order_relaxed) && number.value < 0) number.value = numbered.fetch_add(1, memory_order_relaxed);
  return fontconfig_sort(config, sets, nsets, p, trim, csp, result);
}

extern "C" void FcConfigDestroy(FcConfig* config) {
  if (number.value >= 0) {
    kept.fetch_add(1, memory_order_relaxed);
    wait_until([] { return number.value >= let_go_from.load(memory_order_relaxed); });
  }
  fontconfig_destroy(config);
}

extern "C" FcPattern* FcFontSetMatch(FcConfig* config, FcFontSet** sets, int nsets, FcPattern* p, FcResult* result) {
  wait_for_a_kept_thread();
  return fontconfig_match(config, sets, nsets, p, result);
}

extern "C" FcPattern* FcFontRenderPrepare(FcConfig* config, FcPattern* pat, FcPattern* font) {
  wait_for_a_kept_thread();
  return fontconfig_prepare(config, pat, font);
}

extern "C" PangoFontMap* pango_cairo_font_map_new() {
  PangoFontMap* map = pango_new_font_map();
  if (block_wanted.exchange(false, memory_order_relaxed)) {
    auto* block = new Block;
    g_object_set_data_full(G_OBJECT(map), "velmora-test-block", block, free_block);
    unwritten_block.store(block, memory_order_relaxed);
  }
  return map;
}

extern "C" void cairo_surface_finish(cairo_surface_t* surface) {
  cairo_finish(surface);
  if (Block* block = unwritten_block.exchange(nullptr, memory_order_relaxed)) block->bytes.assign(4096, 'x');
}
