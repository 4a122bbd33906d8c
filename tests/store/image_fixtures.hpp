#pragma once
// Pasted-image bytes for the tests, made with the same libraries the store
// decodes with (no binary fixtures), plus hand-built BMP and header-only files.
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::store::testing {

// A w x h RGBA gradient with some transparency.
std::string png_bytes(uint32_t w, uint32_t h);
// Only the signature and an IHDR claiming the size, no pixel data.
std::string png_header_only(uint32_t w, uint32_t h);
// A 1-bit grey PNG of the size, all zero: tiny on disk, huge decoded.
std::string png_bomb(uint32_t w, uint32_t h);
std::string jpeg_bytes(uint32_t w, uint32_t h, bool grey = false);
std::string webp_bytes(uint32_t w, uint32_t h, bool lossless);
// Bottom-up when height > 0, top-down when height < 0.
std::string bmp_bytes(int32_t w, int32_t h, int bpp);
std::string gif_bytes();
// A run-length encoded BMP (`bits` 8: RLE8, 4: RLE4) of w x h holding the
// encoded `data` as it stands, with the palette (0x00RRGGBB); negative h: top-down.
std::string rle_bmp(int32_t w, int32_t h, int bits, const std::string& data, const std::vector<uint32_t>& palette);

// One picture in one encoding: the file's bytes and the 8-bit RGBA pixels it
// shows, within `tolerance` per channel (0 for lossless encodings).
struct Picture {
  std::string name;
  std::string bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  int tolerance = 0;
};
// Every format and the paths of each decoder that matter: PNG in every colour
// type with palettes, transparency, 1 to 16 bits and interlacing; JPEG in
// RGB, grey, CMYK and YCCK; lossless and lossy WebP; BMP with 1 to 32 bits,
// bit fields and both row orders, also run-length encoded (RLE8, RLE4); an
// animated WebP (its first frame, placed inside a larger canvas).
std::vector<Picture> pictures();
// A PNG of a w x h picture (RGBA, 8 bits), for sizes libpng's defaults refuse.
std::string wide_png(uint32_t w, uint32_t h, std::vector<uint8_t>& rgba);

}  // namespace velmora::store::testing
