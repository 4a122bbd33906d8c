#include "store/codec.hpp"

#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/failure.hpp"

namespace velmora::store {

namespace {

bool starts_with(std::string_view bytes, std::string_view magic) { return bytes.substr(0, magic.size()) == magic; }

ImageFormat sniff(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::jpeg;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::webp;
  if (starts_with(bytes, "BM")) return ImageFormat::bmp;
  throw util::Failure("The image format could not be determined");
}

// One axis of the sampler: for each target index, its source taps and weights.
struct Taps {
  std::vector<uint32_t> first;   // first source index per target
  std::vector<uint32_t> count;   // number of taps per target
  std::vector<float> weights;    // count[i] weights per target, in order
  std::vector<std::size_t> offset;
};

Taps make_taps(uint32_t src, uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double scale = static_cast<double>(src) / dst;
  for (uint32_t i = 0; i < dst; ++i) {
    t.offset[i] = t.weights.size();
    if (dst < src) {
      // Area average: every source pixel weighs by the part of it the target covers.
      const double lo = i * scale;
      const double hi = std::min<double>((i + 1) * scale, src);
      auto first = static_cast<uint32_t>(lo);
      auto last = std::min<uint32_t>(static_cast<uint32_t>(std::ceil(hi)), src);
      t.first[i] = first;
      t.count[i] = last - first;
      for (uint32_t s = first; s < last; ++s) {
        const double overlap = std::min<double>(s + 1, hi) - std::max<double>(s, lo);
        t.weights.push_back(static_cast<float>(overlap / (hi - lo)));
      }
    } else {
      // Linear interpolation between the two nearest source pixels.
      double centre = (i + 0.5) * scale - 0.5;
      centre = std::clamp(centre, 0.0, static_cast<double>(src - 1));
      auto left = static_cast<uint32_t>(centre);
      const double frac = centre - left;
      if (left + 1 < src && frac > 0) {
        t.first[i] = left;
        t.count[i] = 2;
        t.weights.push_back(static_cast<float>(1 - frac));
        t.weights.push_back(static_cast<float>(frac));
      } else {
        t.first[i] = left;
        t.count[i] = 1;
        t.weights.push_back(1.0f);
      }
    }
  }
  return t;
}

// One source row resampled across into premultiplied float pixels (4 per
// pixel), so that transparent pixels lend no colour.
void resample_row(const uint8_t* row, const Taps& taps, float* out) {
  for (std::size_t x = 0; x < taps.first.size(); ++x) {
    float acc[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < taps.count[x]; ++k) {
      const uint8_t* p = row + static_cast<std::size_t>(taps.first[x] + k) * 4;
      const float w = taps.weights[taps.offset[x] + k];
      const float a = p[3] / 255.0f;
      acc[0] += w * p[0] * a;
      acc[1] += w * p[1] * a;
      acc[2] += w * p[2] * a;
      acc[3] += w * p[3];
    }
    std::copy(acc, acc + 4, out + x * 4);
  }
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void store_pixel(const float* acc, uint8_t* out) {
  const float alpha = acc[3];
  if (alpha <= 0.0f) {
    std::fill(out, out + 4, 0);
    return;
  }
  const float unmul = 255.0f / alpha;
  out[0] = to_byte(acc[0] * unmul);
  out[1] = to_byte(acc[1] * unmul);
  out[2] = to_byte(acc[2] * unmul);
  out[3] = to_byte(alpha);
}

}  // namespace

ImageInfo check_image(std::string_view bytes) {
  if (bytes.size() > kMaxImageBytes) throw util::Failure("Das Bild ist zu gross.");
  ImageInfo info{};
  switch (sniff(bytes)) {
    case ImageFormat::png: info = png_info(bytes); break;
    case ImageFormat::jpeg: info = jpeg_info(bytes); break;
    case ImageFormat::webp: info = webp_info(bytes); break;
    case ImageFormat::bmp: info = bmp_info(bytes); break;
  }
  if (info.width == 0 || info.height == 0 ||
      static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height) > kMaxImagePixels) {
    throw util::Failure("Die Bildauflösung ist zu gross.");
  }
  return info;
}

Image decode_image(std::string_view bytes) {
  switch (sniff(bytes)) {
    case ImageFormat::png: return png_decode(bytes);
    case ImageFormat::jpeg: return jpeg_decode(bytes);
    case ImageFormat::webp: return webp_decode(bytes);
    case ImageFormat::bmp: return bmp_decode(bytes);
  }
  throw util::Failure("The image format could not be determined");
}

std::vector<uint8_t> encode_webp_lossless(const Image& image) {
  uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4), &out);
  if (size == 0 || out == nullptr) {
    WebPFree(out);
    throw util::Failure("WebP encoding failed");
  }
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height) {
  const double ratio = std::min(static_cast<double>(kThumbWidth) / width, static_cast<double>(kThumbHeight) / height);
  auto side = [&](uint32_t v) {
    const double scaled = std::round(v * ratio);  // halves away from zero
    const double max = std::numeric_limits<int32_t>::max();
    return static_cast<uint32_t>(std::clamp(scaled, 1.0, max));
  };
  return {side(width), side(height)};
}

Image resize(const Image& image, uint32_t width, uint32_t height) {
  Image out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  resize_rows(image, width, height, [&](uint32_t y, const uint8_t* rgba) {
    std::copy(rgba, rgba + row_bytes, out.rgba.data() + y * row_bytes);
  });
  return out;
}

void resize_rows(const Image& image, uint32_t width, uint32_t height,
                 const std::function<void(uint32_t y, const uint8_t* rgba)>& row) {
  const Taps across = make_taps(image.width, width);
  const Taps down = make_taps(image.height, height);
  const std::size_t values = static_cast<std::size_t>(width) * 4;
  // The last two source rows resampled across: one target row shares with the
  // next at most the two rows at their common edge.
  std::vector<float> cached[2] = {std::vector<float>(values), std::vector<float>(values)};
  int64_t cached_y[2] = {-1, -1};
  auto source_row = [&](uint32_t sy) -> const float* {
    for (int i = 0; i < 2; ++i) {
      if (cached_y[i] == sy) return cached[i].data();
    }
    const int slot = cached_y[0] < cached_y[1] ? 0 : 1;  // rows only move down: drop the upper one
    resample_row(image.rgba.data() + static_cast<std::size_t>(sy) * image.width * 4, across, cached[slot].data());
    cached_y[slot] = sy;
    return cached[slot].data();
  };
  std::vector<float> acc(values);
  std::vector<uint8_t> out(values);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (uint32_t k = 0; k < down.count[y]; ++k) {
      const float* p = source_row(down.first[y] + k);
      const float w = down.weights[down.offset[y] + k];
      for (std::size_t i = 0; i < values; ++i) acc[i] += w * p[i];
    }
    for (std::size_t x = 0; x < values; x += 4) store_pixel(acc.data() + x, out.data() + x);
    row(y, out.data());
  }
}

}  // namespace velmora::store
