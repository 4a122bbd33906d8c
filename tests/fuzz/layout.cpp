// The reader of stored window layouts (Geometry as JSON text). What it
// accepts, written back and read again, is the same Geometry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/store.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  store::Geometry g;
  try {
    g = store::geometry_from_json(text);
  } catch (const util::Failure&) {
    return 0;
  }
  if (store::geometry_from_json(store::geometry_to_json(g)) != g) std::abort();
  return 0;
}
