// The bytes of `stage_image` through every step of the import but the files
// and the row: limits and format from the header, decoding, the PNG of the
// full image and the WebP thumbnail. What is encoded must decode to the same
// pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/codec.hpp"
#include "util/failure.hpp"

using namespace velmora::store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Image image;
  try {
    const ImageInfo info = check_image(bytes);
    // Large pictures take the same paths as small ones, only for longer:
    // above 4 Mpx the run would spend its time encoding zeros.
    if (static_cast<uint64_t>(info.width) * info.height > (uint64_t{1} << 22)) return 0;
    image = decode_image(bytes);
    if (image.width != info.width || image.height != info.height) std::abort();
  } catch (const velmora::util::Failure&) {
    return 0;  // refused with a message: what the page shows
  }
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) std::abort();
  const auto png = encode_png(image);
  const Image back = decode_image(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (back.width != image.width || back.height != image.height || back.rgba != image.rgba) std::abort();
  const auto [tw, th] = thumbnail_size(image.width, image.height);
  if (tw == 0 || th == 0 || tw > kThumbWidth || th > kThumbHeight) std::abort();
  const Image thumb = resize(image, tw, th);
  const auto webp = encode_webp_lossless(thumb);
  if (webp.empty()) std::abort();
  return 0;
}
