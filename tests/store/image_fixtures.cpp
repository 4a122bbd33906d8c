#include "image_fixtures.hpp"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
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

namespace {

// The file header and the 40-byte info header of a BMP whose pixel data
// (size bytes) starts at offset.
std::string bmp_headers(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t offset, uint32_t size,
                        uint32_t colours) {
  std::string s = "BM";
  put32le(s, offset + size);
  put32le(s, 0);
  put32le(s, offset);
  put32le(s, 40);
  put32le(s, static_cast<uint32_t>(w));
  put32le(s, static_cast<uint32_t>(h));
  put16le(s, 1);
  put16le(s, static_cast<uint32_t>(bits));
  put32le(s, compression);
  put32le(s, size);
  put32le(s, 2835);
  put32le(s, 2835);
  put32le(s, colours);
  put32le(s, 0);
  return s;
}

}  // namespace

std::string bmp_bytes(int32_t w, int32_t h, int bpp) {
  const uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
  const uint32_t stride = (static_cast<uint32_t>(w) * bpp + 31) / 32 * 4;
  const uint32_t palette = bpp <= 8 ? (1u << bpp) * 4 : 0;
  const uint32_t masks = bpp == 16 ? 12 : 0;  // 5-6-5 bit fields after the info header
  const uint32_t offset = 14 + 40 + masks + palette;
  std::string s = bmp_headers(w, h, bpp, bpp == 16 ? 3 : 0, offset, stride * rows, 0);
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

std::string rle_bmp(int32_t w, int32_t h, int bits, const std::string& data, const std::vector<uint32_t>& palette) {
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  std::string s = bmp_headers(w, h, bits, bits == 8 ? 1 : 2,  // BI_RLE8, BI_RLE4
                              offset, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(palette.size()));
  for (uint32_t c : palette) put32le(s, c);
  return s + data;
}

namespace {

using Pixels = std::vector<uint8_t>;

// Smooth enough for lossy encoders: red grows to the right, green downwards,
// blue and alpha vary a little, so a swapped channel shows at once.
Pixels smooth(uint32_t w, uint32_t h, bool alpha) {
  Pixels px(static_cast<std::size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(20 + x * 200 / (w - 1));
      p[1] = static_cast<uint8_t>(230 - y * 180 / (h - 1));
      p[2] = static_cast<uint8_t>(90 + (x + y) * 40 / (w + h));
      p[3] = alpha ? static_cast<uint8_t>(60 + (x * 7 + y * 13) % 190) : 255;
    }
  }
  return px;
}

// A PNG with any IHDR; `rows` gives each row's bytes in the file's format.
std::string encode(uint32_t w, uint32_t h, int depth, int color, bool interlaced, const std::vector<std::string>& rows,
                   const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(png, &out, append_write, no_flush);
  png_set_IHDR(png, info, w, h, depth, color, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(row.data())));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Packs samples of `bits` each into a row, most significant first.
std::string pack(const std::vector<uint32_t>& samples, int bits) {
  std::string row;
  if (bits == 16) {
    for (uint32_t v : samples) row += static_cast<char>(v >> 8), row += static_cast<char>(v & 0xFF);
    return row;
  }
  row.assign((samples.size() * bits + 7) / 8, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t bit = i * bits;
    row[bit / 8] = static_cast<char>(static_cast<uint8_t>(row[bit / 8]) | (samples[i] << (8 - bits - bit % 8)));
  }
  return row;
}

Picture png_picture(const std::string& name, uint32_t w, uint32_t h, int color, int depth, bool interlaced) {
  Picture pic{name, "", w, h, smooth(w, h, color & PNG_COLOR_MASK_ALPHA), 0};
  const int channels = color == PNG_COLOR_TYPE_GRAY ? 1 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : color == PNG_COLOR_TYPE_RGB ? 3 : 4;
  const uint32_t top = (1u << depth) - 1;
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < h; ++y) {
    std::vector<uint32_t> samples;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = pic.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      if (channels <= 2) {
        // Grey levels the depth can hold exactly, scaled to 8 bits as decoders do.
        const uint32_t level = static_cast<uint32_t>(p[0]) * top / 255;
        const uint8_t grey = static_cast<uint8_t>(level * 255 / top);
        p[0] = p[1] = p[2] = grey;
        samples.push_back(level);
        if (channels == 2) samples.push_back(depth == 16 ? p[3] * 257u : p[3]);
      } else {
        for (int c = 0; c < channels; ++c) samples.push_back(depth == 16 ? p[c] * 257u : p[c]);
      }
    }
    rows.push_back(pack(samples, depth));
  }
  pic.bytes = encode(w, h, depth, color, interlaced, rows);
  return pic;
}

// A palette picture: the colour index is (x + 2y) mod the palette's size;
// some entries are partly transparent through tRNS.
Picture palette_picture(const std::string& name, uint32_t w, uint32_t h, int depth) {
  const uint32_t colors = 1u << depth;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;
  for (uint32_t i = 0; i < colors; ++i) {
    palette.push_back(png_color{static_cast<png_byte>(i * 53 + 7), static_cast<png_byte>(250 - i * 31),
                                static_cast<png_byte>(i * 97 % 256)});
    trns.push_back(static_cast<uint8_t>(i % 3 == 0 ? 255 : i * 40 % 256));
  }
  Picture pic{name, "", w, h, Pixels(static_cast<std::size_t>(w) * h * 4), 0};
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < h; ++y) {
    std::vector<uint32_t> indices;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = (x + 2 * y) % colors;
      indices.push_back(i);
      uint8_t* p = pic.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = palette[i].red, p[1] = palette[i].green, p[2] = palette[i].blue, p[3] = trns[i];
    }
    rows.push_back(pack(indices, depth));
  }
  pic.bytes = encode(w, h, depth, PNG_COLOR_TYPE_PALETTE, false, rows, palette, trns);
  return pic;
}

// JPEG at quality 100 without subsampling, so only rounding differs.
// CMYK is written as Adobe programs write it (inverted, with their marker).
Picture jpeg_picture(const std::string& name, uint32_t w, uint32_t h, J_COLOR_SPACE space) {
  Picture pic{name, "", w, h, smooth(w, h, false), 6};
  const bool grey = space == JCS_GRAYSCALE;
  const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
  const int channels = grey ? 1 : cmyk ? 4 : 3;
  Pixels samples;
  for (std::size_t i = 0; i < pic.rgba.size(); i += 4) {
    uint8_t* p = pic.rgba.data() + i;
    if (grey) {
      p[1] = p[2] = p[0];
      samples.push_back(p[0]);
    } else if (cmyk) {
      // Inverted: C' = 255 - c = r / max * 255, K' = 255 - k = max.
      const uint8_t max = std::max({p[0], p[1], p[2]});
      for (int c = 0; c < 3; ++c) samples.push_back(static_cast<uint8_t>((p[c] * 255 + max / 2) / max));
      samples.push_back(max);
    } else {
      samples.insert(samples.end(), p, p + 3);
    }
  }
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
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, space == JCS_RGB ? JCS_YCbCr : space);
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = samples.data() + static_cast<std::size_t>(cinfo.next_scanline) * w * channels;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  pic.bytes.assign(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return pic;
}

Picture webp_picture(const std::string& name, uint32_t w, uint32_t h, bool lossless) {
  Picture pic{name, "", w, h, smooth(w, h, true), lossless ? 0 : 16};
  uint8_t* out = nullptr;
  const std::size_t n = lossless ? WebPEncodeLosslessRGBA(pic.rgba.data(), w, h, w * 4, &out)
                                 : WebPEncodeRGBA(pic.rgba.data(), w, h, w * 4, 100, &out);
  pic.bytes.assign(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return pic;
}

// A BMP of the picture: 24 bits, 32 bits (with or without an alpha bit
// field), 16 bits 5-6-5, or 1, 4 and 8 bits with a palette of the picture's
// colours. Negative height: rows top-down.
Picture bmp_picture(const std::string& name, uint32_t w, int32_t h, int bpp, bool alpha = false) {
  const uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
  Picture pic{name, "", w, rows, Pixels(static_cast<std::size_t>(w) * rows * 4), 0};
  const bool paletted = bpp <= 8;
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  if (paletted) {
    for (uint32_t i = 0; i < (1u << bpp); ++i) palette.push_back(((i * 67 + 13) % 256) << 16 | ((255 - i * 29) % 256) << 8 | (i * 151 % 256));
  }
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = pic.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      if (paletted) {
        const uint32_t c = palette[(x * 3 + y) % palette.size()];
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c), p[3] = 255;
      } else if (bpp == 16) {
        // Levels 5-6-5 bits hold exactly: 5 bits r, 6 bits g, 5 bits b.
        const uint32_t r = (x * 5 + y) % 32, g = (x * 3 + y * 7) % 64, b = (x + y * 9) % 32;
        p[0] = static_cast<uint8_t>((r * 255 + 15) / 31), p[1] = static_cast<uint8_t>((g * 255 + 31) / 63);
        p[2] = static_cast<uint8_t>((b * 255 + 15) / 31), p[3] = 255;
      } else {
        p[0] = static_cast<uint8_t>(x * 29 + y * 3), p[1] = static_cast<uint8_t>(200 - y * 17), p[2] = static_cast<uint8_t>(x * y);
        p[3] = alpha ? static_cast<uint8_t>(x * 40 + y) : 255;
      }
    }
  }
  const uint32_t stride = (w * bpp + 31) / 32 * 4;
  const bool fields = bpp == 16 || alpha;
  const uint32_t masks = fields ? 16 : 0;
  const uint32_t offset = 14 + 40 + masks + static_cast<uint32_t>(palette.size()) * 4;
  std::string s = "BM";
  put32le(s, offset + stride * rows);
  put32le(s, 0);
  put32le(s, offset);
  put32le(s, 40);
  put32le(s, w);
  put32le(s, static_cast<uint32_t>(h));
  put16le(s, 1);
  put16le(s, static_cast<uint32_t>(bpp));
  put32le(s, fields ? 6 : 0);  // BI_ALPHABITFIELDS carries four masks
  put32le(s, stride * rows);
  put32le(s, 2835);
  put32le(s, 2835);
  put32le(s, static_cast<uint32_t>(palette.size()));
  put32le(s, 0);
  if (bpp == 16) {
    put32le(s, 0xF800), put32le(s, 0x07E0), put32le(s, 0x001F), put32le(s, 0);
  } else if (fields) {
    put32le(s, 0xFF000000), put32le(s, 0x00FF0000), put32le(s, 0x0000FF00), put32le(s, 0x000000FF);
  }
  for (uint32_t c : palette) put32le(s, c);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t y = h < 0 ? r : rows - 1 - r;
    std::string row;
    std::vector<uint32_t> indices;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = pic.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      if (paletted) {
        indices.push_back((x * 3 + y) % static_cast<uint32_t>(palette.size()));
      } else if (bpp == 16) {
        put16le(row, ((p[0] * 31 + 127) / 255) << 11 | ((p[1] * 63 + 127) / 255) << 5 | ((p[2] * 31 + 127) / 255));
      } else if (bpp == 24) {
        row += static_cast<char>(p[2]), row += static_cast<char>(p[1]), row += static_cast<char>(p[0]);
      } else if (fields) {
        // Bytes a, b, g, r in memory for the masks above.
        row += static_cast<char>(p[3]), row += static_cast<char>(p[2]), row += static_cast<char>(p[1]), row += static_cast<char>(p[0]);
      } else {
        row += static_cast<char>(p[2]), row += static_cast<char>(p[1]), row += static_cast<char>(p[0]), row += '\0';
      }
    }
    if (paletted) row = pack(indices, bpp);
    row.resize(stride, '\0');
    s += row;
  }
  pic.bytes = s;
  return pic;
}

// A palette picture run-length encoded as a writer does: a run of two or
// more equal indices as one encoded run, three or more differing ones as a
// literal run (RLE4 packs two indices a byte), an end-of-row escape after
// each row and the end-of-picture escape. The left half of each row has runs,
// the right half none.
Picture rle_picture(const std::string& name, uint32_t w, uint32_t h, int bits) {
  const uint32_t colors = 1u << bits;
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < colors; ++i) palette.push_back(((i * 89 + 31) % 256) << 16 | ((i * 43) % 256) << 8 | (255 - i * 17 % 256));
  Picture pic{name, "", w, h, Pixels(static_cast<std::size_t>(w) * h * 4), 0};
  std::string data;
  for (uint32_t r = 0; r < h; ++r) {
    const uint32_t y = h - 1 - r;
    std::vector<uint32_t> row;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = (x < w / 2 ? x / 4 + y : x * 5 + y) % colors;
      row.push_back(i);
      uint8_t* p = pic.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(palette[i] >> 16), p[1] = static_cast<uint8_t>(palette[i] >> 8);
      p[2] = static_cast<uint8_t>(palette[i]), p[3] = 255;
    }
    for (std::size_t x = 0; x < row.size();) {
      std::size_t run = 1;
      while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
      std::size_t literal = 0;
      while (x + literal < row.size() && literal < 255 &&
             (x + literal + 1 == row.size() || row[x + literal + 1] != row[x + literal])) {
        ++literal;
      }
      if (run >= 2 || literal < 3) {
        data += static_cast<char>(run);
        data += static_cast<char>(bits == 8 ? row[x] : row[x] << 4 | row[x]);
        x += run;
        continue;
      }
      data += '\0';
      data += static_cast<char>(literal);
      std::vector<uint32_t> indices(row.begin() + static_cast<std::ptrdiff_t>(x),
                                    row.begin() + static_cast<std::ptrdiff_t>(x + literal));
      std::string packed = bits == 8 ? std::string(indices.begin(), indices.end()) : pack(indices, 4);
      if (packed.size() % 2 == 1) packed += '\0';
      data += packed;
      x += literal;
    }
    data += std::string("\0\0", 2);
  }
  data += std::string("\0\1", 2);
  pic.bytes = rle_bmp(static_cast<int32_t>(w), static_cast<int32_t>(h), bits, data, palette);
  return pic;
}

std::vector<uint8_t> webp_lossless(const Pixels& rgba, uint32_t w, uint32_t h) {
  uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w * 4), &out);
  std::vector<uint8_t> bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

// Two frames on a w x h canvas: the first a smaller picture at (4, 2), the
// second the whole canvas in other colours. What shows is the first frame on
// a transparent canvas.
Picture animated_webp_picture(const std::string& name, uint32_t w, uint32_t h) {
  const uint32_t fw = w - 6, fh = h - 3;
  const Pixels first = smooth(fw, fh, true);
  Pixels second = smooth(w, h, false);
  for (std::size_t i = 0; i < second.size(); i += 4) std::swap(second[i], second[i + 2]);
  Picture pic{name, "", w, h, Pixels(static_cast<std::size_t>(w) * h * 4, 0), 0};
  for (uint32_t y = 0; y < fh; ++y) {
    std::copy_n(first.begin() + static_cast<std::ptrdiff_t>(y) * fw * 4, fw * 4,
                pic.rgba.begin() + (static_cast<std::ptrdiff_t>(y) + 2) * w * 4 + 4 * 4);
  }
  const std::vector<uint8_t> frames[] = {webp_lossless(first, fw, fh), webp_lossless(second, w, h)};
  WebPMux* mux = WebPMuxNew();
  for (int i = 0; i < 2; ++i) {
    WebPMuxFrameInfo frame{};
    frame.bitstream = {frames[i].data(), frames[i].size()};
    frame.x_offset = i == 0 ? 4 : 0;
    frame.y_offset = i == 0 ? 2 : 0;
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_BLEND;
    if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK) std::abort();
  }
  const WebPMuxAnimParams params{0xFFFFFFFFu, 0};  // an opaque white background the canvas does not use
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxSetCanvasSize(mux, static_cast<int>(w), static_cast<int>(h)) != WEBP_MUX_OK ||
      WebPMuxSetAnimationParams(mux, &params) != WEBP_MUX_OK || WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
    std::abort();
  }
  pic.bytes.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return pic;
}

}  // namespace

std::vector<Picture> pictures() {
  std::vector<Picture> out;
  out.push_back(png_picture("png rgba 8", 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false));
  out.push_back(png_picture("png rgb 8", 13, 9, PNG_COLOR_TYPE_RGB, 8, false));
  out.push_back(png_picture("png rgba 16", 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16, false));
  out.push_back(png_picture("png rgb 16", 13, 9, PNG_COLOR_TYPE_RGB, 16, false));
  out.push_back(png_picture("png grey 8", 13, 9, PNG_COLOR_TYPE_GRAY, 8, false));
  out.push_back(png_picture("png grey 1", 13, 9, PNG_COLOR_TYPE_GRAY, 1, false));
  out.push_back(png_picture("png grey 2", 13, 9, PNG_COLOR_TYPE_GRAY, 2, false));
  out.push_back(png_picture("png grey 4", 13, 9, PNG_COLOR_TYPE_GRAY, 4, false));
  out.push_back(png_picture("png grey 16", 13, 9, PNG_COLOR_TYPE_GRAY, 16, false));
  out.push_back(png_picture("png grey alpha 8", 13, 9, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false));
  out.push_back(png_picture("png grey alpha 16", 13, 9, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false));
  out.push_back(palette_picture("png palette 8 with tRNS", 13, 9, 8));
  out.push_back(palette_picture("png palette 4 with tRNS", 13, 9, 4));
  out.push_back(palette_picture("png palette 2 with tRNS", 13, 9, 2));
  out.push_back(palette_picture("png palette 1 with tRNS", 13, 9, 1));
  out.push_back(png_picture("png rgba 8 interlaced", 13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true));
  out.push_back(png_picture("png grey 4 interlaced", 13, 9, PNG_COLOR_TYPE_GRAY, 4, true));
  out.push_back(jpeg_picture("jpeg rgb", 24, 16, JCS_RGB));
  out.push_back(jpeg_picture("jpeg grey", 24, 16, JCS_GRAYSCALE));
  out.push_back(jpeg_picture("jpeg cmyk (Adobe)", 24, 16, JCS_CMYK));
  out.push_back(jpeg_picture("jpeg ycck (Adobe)", 24, 16, JCS_YCCK));
  out.push_back(webp_picture("webp lossless", 13, 9, true));
  out.push_back(webp_picture("webp lossy", 24, 16, false));
  out.push_back(bmp_picture("bmp 24", 7, 5, 24));
  out.push_back(bmp_picture("bmp 24 top-down", 7, -5, 24));
  out.push_back(bmp_picture("bmp 32", 7, 5, 32));
  out.push_back(bmp_picture("bmp 32 with alpha bit field", 7, 5, 32, true));
  out.push_back(bmp_picture("bmp 16 5-6-5", 7, 5, 16));
  out.push_back(bmp_picture("bmp 8", 7, 5, 8));
  out.push_back(bmp_picture("bmp 4", 7, 5, 4));
  out.push_back(bmp_picture("bmp 1 top-down", 7, -5, 1));
  out.push_back(rle_picture("bmp rle8", 22, 5, 8));
  out.push_back(rle_picture("bmp rle4", 20, 5, 4));
  out.push_back(animated_webp_picture("webp animated, first frame", 15, 9));
  return out;
}

std::string wide_png(uint32_t w, uint32_t h, std::vector<uint8_t>& rgba) {
  rgba = smooth(w, h, true);
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < h; ++y) rows.emplace_back(reinterpret_cast<const char*>(rgba.data()) + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(w) * 4);
  return encode(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, rows);
}

}  // namespace velmora::store::testing
