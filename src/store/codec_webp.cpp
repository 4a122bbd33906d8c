// WebP through libwebp; an animation through its demuxer, by its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <string>

#include "store/codec.hpp"
#include "util/failure.hpp"

namespace velmora::store {

namespace {

// Maps libwebp status codes to fixed messages. Any code not listed gets the generic text.
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP: out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP: bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP: unsupported feature";
    case VP8_STATUS_SUSPENDED: return "WebP: decoding suspended";
    case VP8_STATUS_USER_ABORT: return "WebP: decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP: not enough data";
    default: return "WebP: decoding failed";
  }
}

const uint8_t* data_of(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// The header's features; an animation's size is its canvas.
WebPBitstreamFeatures features_of(std::string_view bytes) {
  WebPBitstreamFeatures features;
  // WebPGetFeatures reads only the headers, so the size is known before any pixel memory is taken.
  const VP8StatusCode status = WebPGetFeatures(data_of(bytes), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw util::Failure(status_text(status));
  // Rejecting negative sizes here keeps the unsigned casts in the callers exact.
  if (features.width < 0 || features.height < 0) throw util::Failure(status_text(VP8_STATUS_BITSTREAM_ERROR));
  return features;
}

struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame as it shows on the canvas: blended over a transparent
// canvas of the animation's size, where the frame covers only part of it.
Image first_frame(std::string_view bytes, Image image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw util::Failure(status_text(VP8_STATUS_INVALID_PARAM));
  options.color_mode = MODE_RGBA;
  // With no worker threads, decoding stays on the calling thread.
  options.use_threads = 0;
  const WebPData data{data_of(bytes), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) throw util::Failure(status_text(VP8_STATUS_BITSTREAM_ERROR));
  WebPAnimInfo info;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas must match the header's size, because the copy below reads exactly
  // `image.rgba.size()` bytes from it. For example, a 100 x 50 canvas gives 20,000 bytes.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
      info.canvas_height != image.height || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    throw util::Failure(status_text(VP8_STATUS_BITSTREAM_ERROR));
  }
  // The canvas belongs to the decoder and is freed with it, so the frame must be copied out before
  // returning.
  std::copy(canvas, canvas + image.rgba.size(), image.rgba.begin());
  return image;
}

}  // namespace

ImageInfo webp_info(std::string_view bytes) {
  const WebPBitstreamFeatures features = features_of(bytes);
  return ImageInfo{ImageFormat::webp, static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height)};
}

Image webp_decode(std::string_view bytes) {
  const WebPBitstreamFeatures features = features_of(bytes);
  const auto width = static_cast<uint32_t>(features.width);
  const auto height = static_cast<uint32_t>(features.height);
  // Checked before allocating. For example, 6000 x 6000 is 36,000,000 pixels, which is over the
  // limit.
  if (static_cast<uint64_t>(width) * height > kMaxImagePixels) throw util::Failure("Die Bildauflösung ist zu gross.");
  Image image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  // Animations go through the demuxer instead of WebPDecode.
  if (features.has_animation) return first_frame(bytes, std::move(image));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw util::Failure(status_text(VP8_STATUS_INVALID_PARAM));
  config.output.colorspace = MODE_RGBA;
  // The decoder writes straight into `image.rgba`. A stride of width * 4 means there is no row
  // padding, matching Image.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(width * 4);
  config.output.u.RGBA.size = image.rgba.size();
  const VP8StatusCode status = WebPDecode(data_of(bytes), bytes.size(), &config);
  // Called on both success and failure, after decoding and before the status is checked. The
  // pixels themselves are in the caller-owned buffer.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw util::Failure(status_text(status));
  return image;
}

}  // namespace velmora::store
