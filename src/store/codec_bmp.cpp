// BMP, read by hand (no Debian library decodes it): the core, info and
// V2-V5 headers; 1, 4 and 8 bits with a palette, also run-length encoded
// (RLE8, RLE4); 16 and 32 bits with bit fields, 24 bits; bottom-up and
// top-down rows.
#include <bit>
#include <cstdint>
#include <string>

#include "store/codec.hpp"
#include "util/failure.hpp"

namespace velmora::store {

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitfields = 3;
constexpr uint32_t kAlphaBitfields = 6;

[[noreturn]] void bmp_error(const std::string& what) { throw util::Failure("Format error decoding Bmp: " + what); }

uint32_t le16(std::string_view b, std::size_t at) { return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8); }
uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

struct Mask {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Mask(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    const uint32_t bits = static_cast<uint32_t>(std::popcount(m));
    max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  uint8_t get(uint32_t px, uint8_t absent) const {
    if (mask == 0) return absent;
    const uint64_t v = ((px & mask) >> shift) & max;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Header {
  uint32_t pixel_offset = 0;
  uint32_t dib_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colors_used = 0;
  std::size_t palette_at = 0;
  std::size_t palette_entry = 4;
  Mask r, g, b, a;
};

Header read_header(std::string_view bytes) {
  if (bytes.size() < 18 || bytes.substr(0, 2) != "BM") bmp_error("invalid header");
  Header h;
  h.pixel_offset = le32(bytes, 10);
  h.dib_size = le32(bytes, 14);
  if (h.dib_size == 12) {
    if (bytes.size() < 26) bmp_error("truncated header");
    h.width = le16(bytes, 18);
    h.height = le16(bytes, 20);
    h.bpp = le16(bytes, 24);
    h.palette_entry = 3;
  } else if (h.dib_size >= 40) {
    if (bytes.size() < 14 + std::size_t{40}) bmp_error("truncated header");
    h.width = static_cast<int32_t>(le32(bytes, 18));
    h.height = static_cast<int32_t>(le32(bytes, 22));
    h.bpp = le16(bytes, 28);
    h.compression = le32(bytes, 30);
    h.colors_used = le32(bytes, 46);
  } else {
    bmp_error("unsupported header size " + std::to_string(h.dib_size));
  }
  if (h.width < 0) bmp_error("negative width");
  h.palette_at = 14 + static_cast<std::size_t>(h.dib_size);
  return h;
}

void read_masks(std::string_view bytes, Header& h) {
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    // Masks sit inside V2+ headers, or follow a plain info header.
    const std::size_t at = 14 + 40;
    const std::size_t count = h.compression == kAlphaBitfields || h.dib_size >= 56 ? 4 : 3;
    if (bytes.size() < at + count * 4) bmp_error("truncated bit fields");
    h.r = Mask(le32(bytes, at));
    h.g = Mask(le32(bytes, at + 4));
    h.b = Mask(le32(bytes, at + 8));
    if (count == 4) h.a = Mask(le32(bytes, at + 12));
    if (h.dib_size == 40) h.palette_at += count * 4;
  } else if (h.compression == kRgb) {
    if (h.bpp == 16) {
      h.r = Mask(0x7C00), h.g = Mask(0x03E0), h.b = Mask(0x001F);
    } else if (h.bpp == 32) {
      h.r = Mask(0x00FF0000), h.g = Mask(0x0000FF00), h.b = Mask(0x000000FF);
    }
  } else if (h.compression != kRle8 && h.compression != kRle4) {
    bmp_error("unsupported compression " + std::to_string(h.compression));
  }
}

// A palette entry (0x00RRGGBB) as an opaque pixel; an index past the palette is black.
void put_index(uint8_t* dst, const std::vector<uint32_t>& palette, uint32_t index) {
  const uint32_t c = index < palette.size() ? palette[index] : 0;
  dst[0] = static_cast<uint8_t>(c >> 16), dst[1] = static_cast<uint8_t>(c >> 8), dst[2] = static_cast<uint8_t>(c);
  dst[3] = 255;
}

// RLE8 and RLE4: runs of one index (of two alternating ones with 4 bits),
// literal runs, and escapes for the end of a row, the end of the picture and
// a jump ahead. Pixels the data never sets stay transparent. A run past the
// row's end is cut off there, never carried into the next row; a jump or an
// end of row past the last row ends the picture; data that ends first is
// truncated.
void decode_rle(std::string_view data, const Header& h, const std::vector<uint32_t>& palette, Image& image) {
  const uint64_t width = image.width;
  const uint64_t height = image.height;
  const bool four = h.compression == kRle4;
  uint64_t x = 0;
  uint64_t row = 0;  // in file order: bottom-up unless the height is negative
  std::size_t at = 0;
  auto byte = [&](std::size_t i) { return static_cast<uint8_t>(data[i]); };
  // Sets the pixels x .. x+count-1 of the current row that lie inside the picture.
  auto put = [&](uint64_t count, auto index_of) {
    const uint64_t y = h.height < 0 ? row : height - 1 - row;
    uint8_t* line = image.rgba.data() + y * width * 4;
    for (uint64_t i = 0; i < count && x + i < width; ++i) put_index(line + (x + i) * 4, palette, index_of(i));
    x += count;
  };
  while (row < height) {
    if (data.size() - at < 2) bmp_error("pixel data is truncated");
    const uint8_t count = byte(at);
    const uint8_t value = byte(at + 1);
    at += 2;
    if (count > 0) {
      put(count, [&](uint64_t i) -> uint32_t { return four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value; });
    } else if (value == 0) {  // end of row
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // jump right and up by the next two bytes
      if (data.size() - at < 2) bmp_error("pixel data is truncated");
      x += byte(at);
      row += byte(at + 1);
      at += 2;
    } else {  // `value` indices follow literally, padded to a 16-bit boundary
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (data.size() - at < bytes + bytes % 2) bmp_error("pixel data is truncated");
      const std::size_t first = at;
      put(value, [&](uint64_t i) -> uint32_t {
        return four ? (i % 2 == 0 ? byte(first + i / 2) >> 4 : byte(first + i / 2) & 0x0F) : byte(first + i);
      });
      at += bytes + bytes % 2;
    }
  }
}

}  // namespace

ImageInfo bmp_info(std::string_view bytes) {
  const Header h = read_header(bytes);
  const int64_t height = h.height < 0 ? -h.height : h.height;
  const auto clamp32 = [](int64_t v) { return static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)); };
  return ImageInfo{ImageFormat::bmp, clamp32(h.width), clamp32(height)};
}

Image bmp_decode(std::string_view bytes) {
  Header h = read_header(bytes);
  read_masks(bytes, h);
  const bool top_down = h.height < 0;
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = static_cast<uint64_t>(top_down ? -h.height : h.height);
  if (width == 0 || height == 0 || width * height > kMaxImagePixels) {
    throw util::Failure("Die Bildauflösung ist zu gross.");
  }
  const bool paletted = h.bpp == 1 || h.bpp == 4 || h.bpp == 8;
  if (!paletted && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) bmp_error("unsupported bit depth " + std::to_string(h.bpp));
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (rle && h.bpp != (h.compression == kRle8 ? 8u : 4u)) {
    bmp_error("RLE" + std::to_string(h.compression == kRle8 ? 8 : 4) + " with " + std::to_string(h.bpp) + " bits");
  }
  if (h.bpp == 24 && h.compression != kRgb) bmp_error("bit fields with 24 bits");
  if (paletted && !rle && h.compression != kRgb) bmp_error("bit fields with a palette");

  const uint64_t stride = (width * h.bpp + 31) / 32 * 4;
  if (h.pixel_offset > bytes.size() || (!rle && (bytes.size() - h.pixel_offset) / stride < height)) {
    bmp_error("pixel data is truncated");
  }

  std::vector<uint32_t> palette;
  if (paletted) {
    const uint64_t max_colors = 1u << h.bpp;
    const uint64_t colors = h.colors_used == 0 || h.colors_used > max_colors ? max_colors : h.colors_used;
    for (uint64_t i = 0; i < colors; ++i) {
      const std::size_t at = h.palette_at + i * h.palette_entry;
      if (at + 3 > bytes.size()) break;
      palette.push_back(le16(bytes, at) | (uint32_t(uint8_t(bytes[at + 2])) << 16));  // blue, green, red
    }
  }

  Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
              std::vector<uint8_t>(static_cast<std::size_t>(width * height * 4))};
  if (rle) {
    decode_rle(bytes.substr(h.pixel_offset), h, palette, image);
    return image;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + h.pixel_offset;
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* src = data + row * stride;
    const uint64_t y = top_down ? row : height - 1 - row;
    uint8_t* dst = image.rgba.data() + y * width * 4;
    for (uint64_t x = 0; x < width; ++x, dst += 4) {
      if (paletted) {
        const uint64_t bit = x * h.bpp;
        put_index(dst, palette, (src[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1));
      } else if (h.bpp == 24) {
        const uint8_t* p = src + x * 3;
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
      } else {
        const uint8_t* p = src + x * (h.bpp / 8);
        const uint32_t px = h.bpp == 16 ? (p[0] | (p[1] << 8)) : (p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
        dst[0] = h.r.get(px, 0), dst[1] = h.g.get(px, 0), dst[2] = h.b.get(px, 0), dst[3] = h.a.get(px, 255);
      }
    }
  }
  return image;
}

}  // namespace velmora::store
