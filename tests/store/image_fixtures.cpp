#include "image_fixtures.hpp"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmora::store::testing {

namespace {

std::vector<uint8_t> gradient(uint32_t w, uint32_t h, int channels) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * channels);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * channels;
      p[0] = static_cast<uint8_t>(x * 7);
      if (channels > 1) p[1] = static_cast<uint8_t>(y * 5);
      if (channels > 2) p[2] = static_cast<uint8_t>((x + y) * 3);
      if (channels > 3) p[3] = static_cast<uint8_t>(x % 4 == 0 ? 128 : 255);
    }
  }
  return px;
}

void append_write(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void no_flush(png_structp) {}

// Writes with libpng; rows come from `row(y)`.
template <class Row>
std::string write_png(uint32_t w, uint32_t h, int depth, int color, Row row) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &out, append_write, no_flush);
  png_set_IHDR(png, info, w, h, depth, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint32_t crc32_of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32be(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
}
void put16le(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32le(std::string& s, uint32_t v) {
  put16le(s, v & 0xFFFF);
  put16le(s, v >> 16);
}

}  // namespace

std::string png_bytes(uint32_t w, uint32_t h) {
  const auto px = gradient(w, h, 4);
  return write_png(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, [&](uint32_t y) {
    return const_cast<png_bytep>(px.data() + static_cast<std::size_t>(y) * w * 4);
  });
}

std::string png_header_only(uint32_t w, uint32_t h) {
  std::string chunk = "IHDR";
  put32be(chunk, w);
  put32be(chunk, h);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  put32be(out, 13);
  out += chunk;
  put32be(out, crc32_of(chunk));
  return out;
}

std::string png_bomb(uint32_t w, uint32_t h) {
  std::vector<uint8_t> zero_row((w + 7) / 8, 0);
  return write_png(w, h, 1, PNG_COLOR_TYPE_GRAY, [&](uint32_t) { return zero_row.data(); });
}

std::string jpeg_bytes(uint32_t w, uint32_t h, bool grey) {
  const int channels = grey ? 1 : 3;
  const auto px = gradient(w, h, channels);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = channels;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + static_cast<std::size_t>(cinfo.next_scanline) * w * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string webp_bytes(uint32_t w, uint32_t h, bool lossless) {
  const auto px = gradient(w, h, 4);
  uint8_t* out = nullptr;
  const std::size_t n = lossless ? WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out)
                                 : WebPEncodeRGBA(px.data(), w, h, w * 4, 80, &out);
  std::string bytes(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return bytes;
}

std::string bmp_bytes(int32_t w, int32_t h, int bpp) {
  const uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
  const uint32_t stride = (static_cast<uint32_t>(w) * bpp + 31) / 32 * 4;
  const uint32_t palette = bpp <= 8 ? (1u << bpp) * 4 : 0;
  const uint32_t masks = bpp == 16 ? 12 : 0;  // 5-6-5 bit fields after the info header
  const uint32_t offset = 14 + 40 + masks + palette;
  std::string s = "BM";
  put32le(s, offset + stride * rows);
  put32le(s, 0);
  put32le(s, offset);
  put32le(s, 40);
  put32le(s, static_cast<uint32_t>(w));
  put32le(s, static_cast<uint32_t>(h));
  put16le(s, 1);
  put16le(s, static_cast<uint32_t>(bpp));
  put32le(s, bpp == 16 ? 3 : 0);
  put32le(s, stride * rows);
  put32le(s, 2835);
  put32le(s, 2835);
  put32le(s, 0);
  put32le(s, 0);
  if (bpp == 16) {
    put32le(s, 0xF800);
    put32le(s, 0x07E0);
    put32le(s, 0x001F);
  }
  for (uint32_t i = 0; i < palette / 4; ++i) put32le(s, i * 0x010101u);  // grey ramp
  for (uint32_t r = 0; r < rows; ++r) {
    std::string row;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = static_cast<uint8_t>(x * 16 + r);
      if (bpp == 24) {
        row += static_cast<char>(v), row += static_cast<char>(r), row += static_cast<char>(x);
      } else if (bpp == 32) {
        row += static_cast<char>(v), row += static_cast<char>(r), row += static_cast<char>(x), row += '\xff';
      } else if (bpp == 16) {
        put16le(row, static_cast<uint32_t>(v) << 5);
      }
    }
    if (bpp <= 8) {
      row.assign((static_cast<uint32_t>(w) * bpp + 7) / 8, '\x5a');
    }
    row.resize(stride, '\0');
    s += row;
  }
  return s;
}

std::string gif_bytes() {
  return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                     "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                     43);
}

}  // namespace velmora::store::testing
