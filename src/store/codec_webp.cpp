// WebP through libwebp.
#include <webp/decode.h>

#include <string>

#include "store/codec.hpp"
#include "util/failure.hpp"

namespace velmora::store {

namespace {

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

}  // namespace

ImageInfo webp_info(std::string_view bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features);
  if (status != VP8_STATUS_OK) throw util::Failure(status_text(status));
  if (features.width < 0 || features.height < 0) throw util::Failure(status_text(VP8_STATUS_BITSTREAM_ERROR));
  return ImageInfo{ImageFormat::webp, static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height)};
}

Image webp_decode(std::string_view bytes) {
  const ImageInfo info = webp_info(bytes);
  if (static_cast<uint64_t>(info.width) * info.height > kMaxImagePixels) {
    throw util::Failure("Die Bildauflösung ist zu gross.");
  }
  Image image{info.width, info.height, std::vector<uint8_t>(static_cast<std::size_t>(info.width) * info.height * 4)};
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw util::Failure(status_text(VP8_STATUS_INVALID_PARAM));
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(info.width * 4);
  config.output.u.RGBA.size = image.rgba.size();
  const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw util::Failure(status_text(status));
  return image;
}

}  // namespace velmora::store
