#pragma once
// Image decoding and encoding for pasted images: PNG, JPEG, WebP and BMP in;
// PNG (full image) and lossless WebP (thumbnail) out. Limits are checked on the
// header before any pixel memory is taken.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::store {

inline constexpr std::size_t kMaxImageBytes = 50331648;  // 48 MiB
inline constexpr uint64_t kMaxImagePixels = 32000000;
inline constexpr uint32_t kThumbWidth = 384;
inline constexpr uint32_t kThumbHeight = 256;

enum class ImageFormat { png, jpeg, webp, bmp };

struct ImageInfo {
  ImageFormat format;
  uint32_t width = 0;
  uint32_t height = 0;
};

// 8-bit RGBA, rows top to bottom, no padding.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Size limit, format and the pixel size from the header: "Das Bild ist zu gross.",
// the decoder's message, or "Die Bildauflösung ist zu gross.".
ImageInfo check_image(std::string_view bytes);
// Decodes bytes that passed check_image.
Image decode_image(std::string_view bytes);

std::vector<uint8_t> encode_png(const Image& image);
std::vector<uint8_t> encode_webp_lossless(const Image& image);

// Fits the box 384 x 256, enlarging small images.
std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height);
// Averages the covered source pixels when shrinking, interpolates when enlarging.
Image resize(const Image& image, uint32_t width, uint32_t height);
// The same scaling one target row at a time, top to bottom: `row` gets each
// row's y and its `width` RGBA pixels. Besides the source it holds only a few
// rows, so a picture can be scaled straight into another buffer.
void resize_rows(const Image& image, uint32_t width, uint32_t height,
                 const std::function<void(uint32_t y, const uint8_t* rgba)>& row);

// Per format: the header's pixel size, and the whole image.
ImageInfo png_info(std::string_view bytes);
Image png_decode(std::string_view bytes);
ImageInfo jpeg_info(std::string_view bytes);
Image jpeg_decode(std::string_view bytes);
ImageInfo webp_info(std::string_view bytes);
Image webp_decode(std::string_view bytes);
ImageInfo bmp_info(std::string_view bytes);
Image bmp_decode(std::string_view bytes);

}  // namespace velmora::store
