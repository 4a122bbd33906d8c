// JPEG through libjpeg(-turbo). Errors arrive by longjmp from error_exit.
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "store/codec.hpp"
#include "util/failure.hpp"

namespace velmora::store {

namespace {

constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

struct Session {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  Image image;
  ~Session() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void on_error_exit(j_common_ptr cinfo) {
  auto* s = reinterpret_cast<Session*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, s->message);
  std::longjmp(s->jump, 1);
}

// Corrupt-data warnings leave a partly grey image, which is still an image.
void on_message(j_common_ptr, int) {}

// Sets up decompression of the bytes and reads the header.
void start(Session& s, std::string_view bytes) {
  s.cinfo.err = jpeg_std_error(&s.err);
  s.err.error_exit = on_error_exit;
  s.err.emit_message = on_message;
  s.cinfo.client_data = &s;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&s.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);
}

// In place, four bytes a pixel. Adobe's programs (the ones whose marker the
// file carries) store CMYK inverted: a byte is 255 minus the ink.
void cmyk_to_rgba(std::vector<uint8_t>& pixels, bool inverted) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint8_t* p = pixels.data() + i;
    const unsigned k = inverted ? p[3] : 255u - p[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned clear = inverted ? p[c] : 255u - p[c];
      p[c] = static_cast<uint8_t>((clear * k + 127) / 255);
    }
    p[3] = 255;
  }
}

}  // namespace

ImageInfo jpeg_info(std::string_view bytes) {
  auto s = std::make_unique<Session>();
  if (setjmp(s->jump)) throw util::Failure(s->message);
  start(*s, bytes);
  return ImageInfo{ImageFormat::jpeg, s->cinfo.image_width, s->cinfo.image_height};
}

Image jpeg_decode(std::string_view bytes) {
  auto s = std::make_unique<Session>();
  if (setjmp(s->jump)) throw util::Failure(s->message);
  start(*s, bytes);
  if (static_cast<uint64_t>(s->cinfo.image_width) * s->cinfo.image_height > kMaxImagePixels) {
    throw util::Failure("Die Bildauflösung ist zu gross.");
  }
  // libjpeg turns CMYK and YCCK into CMYK only; RGB is ours to make.
  const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&s->cinfo);
  Image& image = s->image;
  image.width = s->cinfo.output_width;
  image.height = s->cinfo.output_height;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = image.rgba.data() + static_cast<std::size_t>(s->cinfo.output_scanline) * image.width * 4;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  if (cmyk) cmyk_to_rgba(image.rgba, s->cinfo.saw_Adobe_marker);
  jpeg_finish_decompress(&s->cinfo);
  return std::move(image);
}

}  // namespace velmora::store
