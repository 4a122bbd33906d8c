#pragma once
// Has the PDF export's font map freed on one of Pango's own threads after the
// export returned, with memory the export wrote last freed along with it.

namespace velmora::export_::testing {

// From now on, Pango's font sorting threads wait, once done and before they
// let go of the font map, until let go, and the export makes its first font
// only once one of them waits; the next font map gets a block that the export
// writes as it finishes its drawing and that goes with the map.
void hold_font_map_on_pango_threads();

// Lets the held threads go, the first started last, each once the one after
// it ended (at most 10 s each). True if the marked font map was then freed on
// one of them.
bool font_map_freed_on_pango_thread();

}  // namespace velmora::export_::testing
