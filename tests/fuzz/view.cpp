// The View reader on a page's text, as the command boundary readies it.
// What it accepts is written by both writers and read back unchanged
// (a non-finite anchor is written as null, which no reader takes back).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/view.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  desktop::View view;
  try {
    util::json_args::repair_page_json(text);
    view = desktop::deserialize_view_text(text);
  } catch (const util::Failure&) {
    return 0;
  }
  if (view.anchor) {
    for (double d : *view.anchor) {
      if (!std::isfinite(d)) return 0;
    }
  }
  const std::string value_text = util::json_args::dump(desktop::view_to_json(view));
  if (desktop::deserialize_view_text(value_text) != view) std::abort();
  const auto [name, event_text] = desktop::view_event_payload("context", view);
  if (desktop::deserialize_view_text(event_text) != view) std::abort();
  return 0;
}
