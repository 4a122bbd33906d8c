// PNG through libpng. libpng reports errors by longjmp: everything that must
// survive the jump lives behind pointers set before setjmp.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "store/codec.hpp"
#include "util/failure.hpp"

namespace velmora::store {

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

// PNG stores its integers most significant byte first. The caller must make sure four bytes exist
// at `at`; png_info's 24-byte minimum covers the reads at 16 and 20.
uint32_t be32(std::string_view b, std::size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}

// One session is shared by all of libpng's callbacks through its error and I/O pointers. Reading
// uses `input` and `pos`, writing uses `output`, and `rows` holds one pointer per image row into
// `image.rgba`, which is the form png_read_image and png_write_image take.
struct Session {
  std::string_view input;
  std::size_t pos = 0;
  std::string error;
  std::vector<uint8_t>* output = nullptr;
  Image image;
  std::vector<png_bytep> rows;
};

// Keeps the message in the session and jumps back to the setjmp in png_decode or encode_png, which
// throws it as a Failure. A null message gets a fixed text.
void on_error(png_structp png, png_const_charp message) {
  static_cast<Session*>(png_get_error_ptr(png))->error = message ? message : "PNG error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Serves the input strictly in order. The check subtracts instead of adding, so it cannot
// overflow, because `pos` never passes the input's size. Short data goes through png_error and so
// reaches on_error like any libpng failure.
void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Session*>(png_get_io_ptr(png));
  if (s->input.size() - s->pos < n) png_error(png, "Read error: the PNG data is truncated");
  std::memcpy(out, s->input.data() + s->pos, n);
  s->pos += n;
}

void on_write(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<Session*>(png_get_io_ptr(png));
  s->output->insert(s->output->end(), data, data + n);
}

void on_flush(png_structp) {}

// The destructor frees both structs on every exit, including the throw after a longjmp.
struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

ImageInfo png_info(std::string_view bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") {
    throw util::Failure("Format error decoding Png: invalid PNG header");
  }
  // The 8 signature bytes, the 4-byte chunk length and the 4-byte type end at offset 16, so the
  // width sits at 16 and the height at 20.
  return ImageInfo{ImageFormat::png, be32(bytes, 16), be32(bytes, 20)};
}

Image png_decode(std::string_view bytes) {
  // The session lives on the heap, so its address and the error text written by on_error stay
  // valid across the longjmp.
  auto session = std::make_unique<Session>();
  session->input = bytes;
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, session.get(), on_error, on_warning);
  if (rs.png == nullptr) throw util::Failure("libpng: out of memory");
  rs.info = png_create_info_struct(rs.png);
  if (rs.info == nullptr) throw util::Failure("libpng: out of memory");
  // setjmp returns nonzero only when on_error jumps here. Throwing then unwinds `rs`.
  if (setjmp(png_jmpbuf(rs.png))) throw util::Failure(session->error);

  // The pixel limit was checked on the header already; libpng's own width
  // limit of one million would refuse legal long strips.
  png_set_user_limits(rs.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(rs.png, session.get(), on_read);
  png_read_info(rs.png, rs.info);
  Session& s = *session;
  s.image.width = png_get_image_width(rs.png, rs.info);
  s.image.height = png_get_image_height(rs.png, rs.info);
  // Raised through png_error so it takes the same path as libpng's own errors. For example, 8000 x
  // 4001 is 32,008,000 pixels, which is over the limit.
  if (static_cast<uint64_t>(s.image.width) * s.image.height > kMaxImagePixels) png_error(rs.png, "image too large");

  // These transforms give every input the same output. Palettes, low-bit gray and transparency
  // chunks expand to 8 bits, 16-bit samples scale to 8, gray is copied to RGB, an opaque alpha is
  // added where missing, and interlaced passes are combined.
  png_set_expand(rs.png);
  png_set_scale_16(rs.png);
  png_set_gray_to_rgb(rs.png);
  png_set_add_alpha(rs.png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(rs.png);
  png_read_update_info(rs.png, rs.info);
  // Confirms that the transforms really produced four bytes per pixel before writing into a buffer
  // sized that way.
  if (png_get_rowbytes(rs.png, rs.info) != static_cast<std::size_t>(s.image.width) * 4) {
    png_error(rs.png, "unexpected row size");
  }
  s.image.rgba.resize(static_cast<std::size_t>(s.image.width) * s.image.height * 4);
  s.rows.resize(s.image.height);
  for (uint32_t y = 0; y < s.image.height; ++y) s.rows[y] = s.image.rgba.data() + static_cast<std::size_t>(y) * s.image.width * 4;
  png_read_image(rs.png, s.rows.data());
  return std::move(s.image);
}

std::vector<uint8_t> encode_png(const Image& image) {
  std::vector<uint8_t> out;
  auto session = std::make_unique<Session>();
  // on_write appends the encoded bytes to this local vector.
  session->output = &out;
  WriteStruct ws;
  ws.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, session.get(), on_error, on_warning);
  if (ws.png == nullptr) throw util::Failure("libpng: out of memory");
  ws.info = png_create_info_struct(ws.png);
  if (ws.info == nullptr) throw util::Failure("libpng: out of memory");
  if (setjmp(png_jmpbuf(ws.png))) throw util::Failure(session->error);

  // As on reading: the pixel limit was checked, libpng's own side limit of
  // one million would refuse what was just decoded.
  png_set_user_limits(ws.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(ws.png, session.get(), on_write, on_flush);
  // Eight-bit RGBA without interlacing matches Image's layout exactly, so its rows can be handed
  // over as they are.
  png_set_IHDR(ws.png, ws.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(ws.png, ws.info);
  session->rows.resize(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    // libpng's row type is not const, but writing only reads the rows.
    session->rows[y] = const_cast<png_bytep>(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4);
  }
  png_write_image(ws.png, session->rows.data());
  png_write_end(ws.png, nullptr);
  return out;
}

}  // namespace velmora::store
