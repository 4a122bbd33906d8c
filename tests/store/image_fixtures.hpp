#pragma once
// Pasted-image bytes for the tests, made with the same libraries the store
// decodes with (no binary fixtures), plus hand-built BMP and header-only files.
#include <cstdint>
#include <string>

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

}  // namespace velmora::store::testing
