/*
 * Tests for pasted-image import and serving: each accepted format becomes a PNG plus a WebP
 * thumbnail with the source pixels kept; byte and pixel limits and damaged input are refused with
 * no files or rows left behind; run-length BMPs decode escape by escape; names, the image scheme
 * and unstaging follow their rules. StoreTest cases work on a live store through its helpers
 * (images(), query_int, exec, add_note), while plain TEST cases call the codec functions directly.
 * failure_of turns a failing call into its message, so refusals are compared as text.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <functional>
#include <random>

#include "fixture.hpp"
#include "image_fixtures.hpp"
#include "store/codec.hpp"

namespace velmora::store {
namespace {

using namespace testing;

// Message expected when the byte count exceeds kMaxImageBytes, as opposed to kResolution, which
// covers zero sides and the pixel limit.
constexpr const char* kTooLarge = "Das Bild ist zu gross.";
constexpr const char* kResolution = "Die Bildauflösung ist zu gross.";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t file_count(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST_F(StoreTest, EachFormatIsStoredAsPngWithAWebpThumbnail) {
  struct Case {
    std::string name, bytes;
    uint32_t w, h;
  };
  const Case cases[] = {
      {"png", png_bytes(64, 48), 64, 48},
      {"jpeg", jpeg_bytes(40, 30), 40, 30},
      {"grey jpeg", jpeg_bytes(17, 9, true), 17, 9},
      {"lossy webp", webp_bytes(30, 20, false), 30, 20},
      {"lossless webp", webp_bytes(31, 21, true), 31, 21},
      {"bmp 24", bmp_bytes(5, 3, 24), 5, 3},
      {"bmp 32 top-down", bmp_bytes(6, -4, 32), 6, 4},
      {"bmp 16 bit fields", bmp_bytes(7, 2, 16), 7, 2},
      {"bmp 8", bmp_bytes(9, 3, 8), 9, 3},
      {"bmp 4", bmp_bytes(9, 3, 4), 9, 3},
      {"bmp 1", bmp_bytes(9, 3, 1), 9, 3},
  };
  // Each case checks the returned attachment, the stored PNG's signature and size, the thumbnail's
  // size against thumbnail_size, and a staged row (note_id NULL, ordinal 0) naming both files.
  for (const auto& c : cases) {
    const Attachment a = import_image(*store, c.bytes);
    EXPECT_TRUE(is_image_name(a.id + ".png")) << c.name;
    EXPECT_EQ(a.width, c.w) << c.name;
    EXPECT_EQ(a.height, c.h) << c.name;
    const std::string png = read(images() / (a.id + ".png"));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.name;
    const Image full = decode_image(png);
    EXPECT_EQ(full.width, c.w);
    EXPECT_EQ(full.height, c.h);
    const std::string thumb = read(images() / (a.id + "_thumb.webp"));
    int tw = 0, th = 0;
    ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size(), &tw, &th)) << c.name;
    const auto [ew, eh] = thumbnail_size(c.w, c.h);
    EXPECT_EQ(static_cast<uint32_t>(tw), ew) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(th), eh) << c.name;
    EXPECT_EQ(query_int("SELECT count(*) FROM attachments WHERE note_id IS NULL AND id='" + a.id + "' AND file='" +
                        a.id + ".png' AND thumb='" + a.id + "_thumb.webp' AND ordinal=0"),
              1)
        << c.name;
  }
}

// The largest difference of two pixel buffers of the same size, channel by channel.
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Assumes b is at least as long as a; callers first assert equal width and height.
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// What a paste shows is what the stored PNG holds, pixel for pixel: a swapped
// channel, a lost palette entry or a misplaced interlace pass fails here.
TEST_F(StoreTest, StoredImagesKeepTheSourcePixels) {
  for (const auto& pic : pictures()) {
    SCOPED_TRACE(pic.name);
    // The source is decoded first and compared with the expected pixels within the fixture's
    // tolerance; the stored PNG must then match that decode exactly, since PNG adds no loss of its
    // own.
    const Image decoded = decode_image(pic.bytes);
    ASSERT_EQ(decoded.width, pic.width);
    ASSERT_EQ(decoded.height, pic.height);
    EXPECT_LE(max_difference(decoded.rgba, pic.rgba), pic.tolerance);
    const Attachment a = import_image(*store, pic.bytes);
    EXPECT_EQ(a.width, pic.width);
    EXPECT_EQ(a.height, pic.height);
    const Image stored = decode_image(read(images() / (a.id + ".png")));
    EXPECT_EQ(stored.rgba, decoded.rgba);
  }
}

// libpng refuses a side over 1,000,000 pixels unless told otherwise, on
// reading and on writing; the pixel limit is what counts.
TEST_F(StoreTest, ALongStripWithinThePixelLimitImports) {
  std::vector<uint8_t> rgba;
  // 1,500,000 x 2 is 3,000,000 pixels, well under the limit, yet its width is over libpng's
  // default of 1,000,000. The thumbnail fits 384 wide, and 2 x 384 / 1,500,000 rounds up to a
  // height of 1.
  const std::string png = wide_png(1'500'000, 2, rgba);
  const Attachment a = import_image(*store, png);
  EXPECT_EQ(a.width, 1'500'000u);
  EXPECT_EQ(a.height, 2u);
  EXPECT_EQ(decode_image(read(images() / (a.id + ".png"))).rgba, rgba);
  int tw = 0, th = 0;
  const std::string thumb = read(images() / (a.id + "_thumb.webp"));
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size(), &tw, &th));
  EXPECT_EQ(tw, 384);
  EXPECT_EQ(th, 1);
}

TEST_F(StoreTest, BmpPixelsLandRightSideUp) {
  // Bottom-up and top-down files of the same picture decode alike.
  const Image up = decode_image(bmp_bytes(4, 3, 24));
  const Image down = decode_image(bmp_bytes(4, -3, 24));
  // The first 16 bytes are the top row of four RGBA pixels; they must equal the last row of the
  // top-down decode.
  ASSERT_EQ(up.rgba.size(), down.rgba.size());
  // Row r of the file is the picture's last-r row bottom-up, row r top-down.
  EXPECT_EQ(std::vector<uint8_t>(up.rgba.begin(), up.rgba.begin() + 16),
            std::vector<uint8_t>(down.rgba.end() - 16, down.rgba.end()));
  // A 24-bit BMP has no alpha, so each decoded pixel is opaque.
  EXPECT_EQ(up.rgba[3], 255);
}

// Run-length encoded BMPs as writers and damaged files have them: every
// escape, runs that overshoot the row, jumps off the picture. The picture
// reads top row first, each pixel as its palette letter ("k" black, "." a
// pixel the data never set, left transparent).
TEST(RleBmp, EscapesAndOvershoots) {
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Turns a decoded image into one letter per pixel, rows joined by '/', so a whole picture can be
  // compared as a short string; any colour outside the palette shows as '?'.
  auto letters = [](const Image& image) {
    std::string out;
    for (uint32_t y = 0; y < image.height; ++y) {
      if (y > 0) out += '/';
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
        const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        out += p[3] == 0 ? '.' : rgb == 0xFF0000 ? 'r' : rgb == 0x00FF00 ? 'g' : rgb == 0x0000FF ? 'b'
             : rgb == 0xFFFFFF ? 'w' : rgb == 0 ? 'k' : '?';
      }
    }
    return out;
  };
  struct Case {
    std::string name;
    int bits;
    int32_t w, h;
    std::vector<int> data;  // rows bottom-up unless h < 0
    std::string shows;
  };
  // Example, first case: run of 4 of index 0 (r), end of row, 2 of g and 2 of b, end of row, 4 of
  // w, end of picture. The rows are filled bottom-up, so the top row printed first is "wwww". In
  // "jump right and up", one g at x 0, then the delta escape 0,2 moves right 2 and up 1 to x 3,
  // where a b lands.
  const Case cases[] = {
      {"runs, end of rows, end of picture", 8, 4, 3, {4, 0, 0, 0, 2, 1, 2, 2, 0, 0, 4, 3, 0, 1}, "wwww/ggbb/rrrr"},
      {"top-down rows", 8, 4, -2, {4, 0, 0, 0, 4, 1, 0, 1}, "rrrr/gggg"},
      {"literal run, padded", 8, 4, 3, {0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 0, 1}, "..../..../gbwr"},
      {"jump right and up", 8, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, "..../...b/g..."},
      {"end of the last row ends the picture", 8, 4, 3, {4, 0, 0, 0, 4, 1, 0, 0, 4, 2, 0, 0}, "bbbb/gggg/rrrr"},
      {"run past the row's end is cut off", 8, 4, 3, {6, 1, 0, 0, 1, 2, 0, 1}, "..../b.../gggg"},
      {"literal run past the row's end", 8, 4, 3, {2, 0, 0, 3, 1, 2, 3, 0, 1, 1, 0, 1}, "..../..../rrgb"},
      {"jump past the right edge", 8, 4, 3, {0, 2, 9, 0, 2, 1, 0, 0, 1, 2, 0, 1}, "..../b.../...."},
      {"jump past the top ends the picture", 8, 4, 3, {1, 0, 0, 2, 0, 5, 4, 1}, "..../..../r..."},
      {"index past the palette", 8, 4, 3, {1, 9, 0, 1}, "..../..../k..."},
      {"rle4: runs alternate, literal runs padded", 4, 6, 3,
       {5, 0x12, 0, 0, 0, 5, 0x30, 0x12, 0x30, 0, 1, 0x00, 0, 0, 0, 1}, "....../wrgbwr/gbgbg."},
  };
  for (const auto& c : cases) {
    const std::string data(c.data.begin(), c.data.end());
    EXPECT_EQ(letters(decode_image(rle_bmp(c.w, c.h, c.bits, data, palette))), c.shows) << c.name;
  }

  // Each refused stream ends inside an escape or before every row is filled: a literal run of 5
  // with 2 bytes, one row of three with no end marker, a delta missing its second byte, and a lone
  // count byte.
  const std::string truncated = "Format error decoding Bmp: pixel data is truncated";
  const std::pair<std::string, std::string> refused[] = {
      {rle_bmp(4, 3, 8, std::string("\0\5\1\2", 4), palette), truncated},
      {rle_bmp(4, 3, 8, std::string("\4\0\0\0", 4), palette), truncated},
      {rle_bmp(4, 3, 8, std::string("\0\2\1", 3), palette), truncated},
      {rle_bmp(4, 3, 8, std::string("\4", 1), palette), truncated},
      {[&] {
         std::string b = rle_bmp(4, 3, 8, std::string("\0\1", 2), palette);
         b[28] = 4;  // RLE8 data marked as 4 bits a pixel
         return b;
       }(),
       "Format error decoding Bmp: RLE8 with 4 bits"},
  };
  // The whole exception message is compared, so a change in the decoder's wording fails here.
  for (const auto& [bytes, message] : refused) EXPECT_EQ(failure_of([&] { decode_image(bytes); }), message);
}

// ImageMagick, asked to compress, writes a palette BMP as RLE8.
TEST(RleBmp, AsImageMagickWritesIt) {
  // Skips rather than fails when the convert tool is not on the PATH.
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const velmora::testing::TempDir folder;
  // Few colours in runs and in single pixels, so that both kinds of run occur.
  Image source{40, 12, {}};
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < source.width; ++x) {
      // The left half is one colour per row (v = y * 20, at most 220) for long runs; the right
      // half cycles through five values so that single pixels occur. With 17 colours in all, the
      // palette holds each colour exactly, so the round trip must be lossless.
      const uint8_t v = x < 20 ? static_cast<uint8_t>(y * 20) : static_cast<uint8_t>((x * 7 + y) % 5 * 60);
      source.rgba.insert(source.rgba.end(), {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x < 20 ? 0 : 200), 255});
    }
  }
  const auto png = encode_png(source);
  std::ofstream(folder.path() / "in.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
  // BMP3: selects the version-3 BMP writer and -compress RLE asks for run-length data; the single
  // quotes keep the temporary paths intact for the shell.
  const std::string command = "convert '" + (folder.path() / "in.png").string() + "' -type Palette -compress RLE 'BMP3:" +
                              (folder.path() / "out.bmp").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bmp = read(folder.path() / "out.bmp");
  ASSERT_GT(bmp.size(), 34u);
  // Byte 30 is the low byte of the compression field in the BMP info header; 1 marks RLE8.
  ASSERT_EQ(bmp[30], 1) << "not RLE8";
  const Image decoded = decode_image(bmp);
  EXPECT_EQ(decoded.width, source.width);
  EXPECT_EQ(decoded.height, source.height);
  EXPECT_EQ(decoded.rgba, source.rgba);
}

TEST_F(StoreTest, RefusedImagesLeaveNothingBehind) {
  struct Case {
    // An empty message accepts any decoder message but kResolution, so a decode failure is not
    // reported as a size problem.
    std::string name, bytes, message;  // "" : any decoder message
  };
  const Case cases[] = {
      {"gif", gif_bytes(), ""},
      {"text", "Hallo, ich bin kein Bild.", ""},
      {"empty", "", ""},
      {"over 48 MiB", std::string(kMaxImageBytes + 1, '\0'), kTooLarge},
      {"4001 x 8000", png_header_only(4001, 8000), kResolution},
      {"zero width", png_header_only(0, 10), kResolution},
      {"zero height bmp", bmp_bytes(4, 0, 24), kResolution},
      {"100000 x 100000 without pixels", png_header_only(100000, 100000), kResolution},
      {"65536 x 65536", png_header_only(65536, 65536), kResolution},
      {"bmp height -2^31", [] {
         std::string b = bmp_bytes(1, 1, 24);
         // Bytes 22 to 25 hold the height, little-endian; this sets it to INT32_MIN, whose
         // negation does not fit an int32_t, and the test expects a resolution refusal for it.
         b[22] = 0, b[23] = 0, b[24] = 0, b[25] = '\x80';
         return b;
       }(), kResolution},
      {"decompression bomb", png_bomb(20000, 20000), kResolution},
      {"truncated png", png_bytes(50, 50).substr(0, 100), ""},
  };
  // After every refusal the images folder must still be empty, and after all of them no attachment
  // row may exist.
  for (const auto& c : cases) {
    const std::string message = failure_of([&] { import_image(*store, c.bytes); });
    if (c.message.empty()) {
      EXPECT_FALSE(message.empty()) << c.name;
      EXPECT_NE(message, kResolution) << c.name;
    } else {
      EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_EQ(file_count(images()), 0u) << c.name;
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments"), 0);
}

TEST_F(StoreTest, SizeLimitBoundaries) {
  // Trailing bytes after the image do not matter; the byte count does.
  std::string exactly = png_bytes(2, 2);
  // Zero padding up to exactly kMaxImageBytes must still import; one byte more is refused as
  // kTooLarge.
  exactly.resize(kMaxImageBytes, '\0');
  EXPECT_NO_THROW(import_image(*store, exactly));
  // The pixel limit is 32,000,000: 4000 x 8000 and 1 x 32,000,000 pass on the header alone, and 1
  // x 32,000,001 is refused.
  EXPECT_EQ(check_image(png_header_only(4000, 8000)).width, 4000u);
  EXPECT_EQ(check_image(png_header_only(1, 32000000)).height, 32000000u);
  EXPECT_EQ(failure_of([] { check_image(png_header_only(1, 32000001)); }), kResolution);
}

TEST_F(StoreTest, ImageAtThePixelLimit) {
  const Attachment a = import_image(*store, png_bytes(4000, 8000));
  EXPECT_EQ(a.width, 4000u);
  EXPECT_EQ(a.height, 8000u);
  int tw = 0, th = 0;
  const std::string thumb = read(images() / (a.id + "_thumb.webp"));
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(thumb.data()), thumb.size(), &tw, &th));
  // Fitting 4000 x 8000 into 384 x 256 is bound by the height: 8000 scales to 256, 4000 to 128.
  EXPECT_EQ(tw, 128);
  EXPECT_EQ(th, 256);
}

TEST_F(StoreTest, FailedInsertRemovesBothFiles) {
  // The trigger makes the row insert fail after the files are written, so the store must remove
  // both files and still not mark itself poisoned.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT,'kein Platz'); END");
  EXPECT_EQ(failure_of([&] { import_image(*store, png_bytes(3, 3)); }), "kein Platz");
  EXPECT_EQ(file_count(images()), 0u);
  EXPECT_FALSE(store->poisoned());
}

TEST(Thumbnail, Sizes) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  // The expected sizes fit the picture into 384 x 256, scaling up or down with the aspect kept and
  // each side at least 1. For example, 1920 x 1080 scales by 1/5 to 384 x 216, while 10 x 4000
  // gives 0.64 wide, kept as 1.
  for (const Case& c : {Case{1920, 1080, 384, 216}, Case{100, 50, 384, 192}, Case{10, 4000, 1, 256},
                        Case{1, 1, 256, 256}, Case{384, 256, 384, 256}, Case{32000000, 1, 384, 1},
                        Case{3, 2, 384, 256}}) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

TEST(Thumbnail, AveragesWhenShrinkingAndKeepsFlatColours) {
  Image src{4, 2, {}};
  for (int i = 0; i < 8; ++i) {
    const uint8_t v = i % 2 == 0 ? 0 : 200;
    src.rgba.insert(src.rgba.end(), {v, v, v, 255});
  }
  // Columns alternate 0 and 200; halving the width averages each pair to 100, where picking one
  // source pixel would give 0 or 200.
  const Image half = resize(src, 2, 1);
  EXPECT_EQ(half.rgba, (std::vector<uint8_t>{100, 100, 100, 255, 100, 100, 100, 255}));
  Image flat{1, 1, {10, 20, 30, 255}};
  // Enlarging a single pixel must reproduce its colour exactly, even at the far corner.
  const Image big = resize(flat, 256, 256);
  EXPECT_EQ(big.rgba.size(), 256u * 256 * 4);
  EXPECT_EQ(std::vector<uint8_t>(big.rgba.end() - 4, big.rgba.end()), (std::vector<uint8_t>{10, 20, 30, 255}));
}

// Damaged files of every format end in a message or a clean image, never a
// crash. The whole pixel path runs; files and rows are covered elsewhere.
TEST(DamagedImages, EndInAMessageOrACleanImage) {
  std::vector<std::pair<std::string, std::string>> sources = {
      {"png", png_bytes(40, 30)},          {"jpeg", jpeg_bytes(40, 30)},
      {"webp lossy", webp_bytes(40, 30, false)}, {"webp lossless", webp_bytes(40, 30, true)},
      {"bmp 24", bmp_bytes(13, 7, 24)},   {"bmp 8", bmp_bytes(13, 7, 8)},
      {"bmp 16", bmp_bytes(13, 7, 16)},
  };
  for (const auto& pic : pictures()) {
    if (pic.name.starts_with("bmp rle") || pic.name.starts_with("webp animated")) sources.emplace_back(pic.name, pic.bytes);
  }
  // A fixed seed keeps the damaged variants the same on every run.
  std::mt19937 random(1234);
  for (const auto& [name, bytes] : sources) {
    std::vector<std::string> variants;
    // About 60 prefixes, from empty upward in steps of 1 + size / 60, followed by 80 copies with 1
    // to 4 bytes overwritten at random.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 60) variants.push_back(bytes.substr(0, cut));
    for (int i = 0; i < 80; ++i) {
      std::string damaged = bytes;
      for (int k = 0; k < 1 + i % 4; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
      variants.push_back(damaged);
    }
    for (const auto& v : variants) {
      // Any variant that passes check_image must run the whole path: decode with a buffer of width
      // x height x 4, thumbnail resize and PNG encode. Failures are allowed only as util::Failure
      // with a message; any other exception fails the test.
      try {
        const ImageInfo info = check_image(v);
        const Image image = decode_image(v);
        EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4) << name;
        EXPECT_EQ(image.width, info.width) << name;
        const auto [tw, th] = thumbnail_size(image.width, image.height);
        const Image thumb = resize(image, tw, th);
        EXPECT_EQ(thumb.rgba.size(), static_cast<std::size_t>(tw) * th * 4) << name;
        EXPECT_FALSE(encode_png(image).empty()) << name;
      } catch (const util::Failure& e) {
        EXPECT_NE(std::string(e.what()), "") << name;
      }
    }
  }
}

TEST_F(StoreTest, DamagedImportsLeaveOnlyWholeAttachments) {
  const std::string source = jpeg_bytes(20, 20);
  int made = 0;
  // Prefixes in eighths of the file: some import and some fail, and each success must leave
  // exactly one row and two files.
  for (std::size_t cut = 0; cut <= source.size(); cut += source.size() / 8) {
    try {
      import_image(*store, source.substr(0, cut));
      ++made;
    } catch (const util::Failure&) {
    }
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments"), made);
  EXPECT_EQ(file_count(images()), static_cast<std::size_t>(made) * 2);
}

TEST_F(StoreTest, ImageNames) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string name;
    bool ok;
  };
  // Only lowercase hyphenated UUIDs with ".png" or "_thumb.webp" are accepted, whatever their
  // version digit; braces, prefixes, missing hyphens, other suffixes and path parts are refused.
  const Case cases[] = {
      {id + ".png", true},
      {id + "_thumb.webp", true},
      {"0f8fad5b-d9cb-169f-0165-70867728950e.png", true},  // any version
      {"0F8FAD5B-D9CB-469F-A165-70867728950E.png", false},
      {"{" + id + "}.png", false},
      {"urn:uuid:" + id + ".png", false},
      {"0f8fad5bd9cb469fa16570867728950e.png", false},
      {id + ".webp", false},
      {id + "_thumb.png", false},
      {id + ".PNG", false},
      {id, false},
      {".png", false},
      {"_thumb.webp", false},
      {"../" + id + ".png", false},
      {id + ".png/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_image_name(c.name), c.ok) << c.name;
    if (!c.ok) {
      // image_path refuses each rejected name with this message instead of building a path from
      // it.
      EXPECT_EQ(failure_of([&] { image_path(*store, c.name); }), "Ungültiger Bildname.") << c.name;
    }
  }
  EXPECT_EQ(image_path(*store, id + ".png"), images() / (id + ".png"));
}

TEST_F(StoreTest, ImageSchemeAnswers) {
  const Attachment a = import_image(*store, png_bytes(8, 8));
  const std::string thumb = a.id + "_thumb.webp";
  const std::string thumb_bytes = read(images() / thumb);
  std::string upper = thumb;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string missing = "99999999-9999-4999-8999-999999999999.png";
  // A directory with a valid image name must be answered 404 like a missing file, not served.
  std::filesystem::create_directory(images() / "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa.png");

  const auto ok = image_response(*store, "/" + thumb);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "image/webp");
  EXPECT_EQ(ok.body, thumb_bytes);
  EXPECT_EQ(ok.headers, (std::vector<std::pair<std::string, std::string>>{
                            {"Content-Type", "image/webp"}, {"Cache-Control", "private, max-age=86400, immutable"}}));
  const auto png = image_response(*store, a.id + ".png");
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.content_type, "image/png");
  // Any number of leading slashes is stripped before the name is checked.
  EXPECT_EQ(image_response(*store, "///" + thumb).body, thumb_bytes);

  // Case changes, traversal, absolute paths, percent-encoding, subfolders, query strings, missing
  // files, the directory, empty and "/" all get 404 with an empty body.
  for (const std::string& bad : std::vector<std::string>{upper, "/../notes.db", "../notes.db", "/" + dir.path().string() + "/notes.db", "images%2F" + thumb,
        "%2e%2e%2fnotes.db", "x/" + thumb, thumb + "?v=1", missing, std::string("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa.png"),
        std::string(""), std::string("/")}) {
    const auto r = image_response(*store, bad);
    EXPECT_EQ(r.status, 404) << bad;
    EXPECT_TRUE(r.body.empty()) << bad;
  }
}

TEST_F(StoreTest, UnstageDropsOnlyStagedImages) {
  const Attachment staged = import_image(*store, png_bytes(4, 4));
  const Attachment attached = import_image(*store, png_bytes(4, 4));
  const int64_t id = add_note("x", "", {attached.id});
  // Unstaging an image already attached to a note leaves its row and files untouched.
  unstage_image(*store, attached.id);
  EXPECT_EQ(load_note(*store, id).images.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(images() / (attached.id + ".png")));
  unstage_image(*store, staged.id);
  // An unknown id is ignored without an error.
  unstage_image(*store, "no-such-id");
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments"), 1);
  EXPECT_FALSE(std::filesystem::exists(images() / (staged.id + ".png")));
  EXPECT_FALSE(std::filesystem::exists(images() / (staged.id + "_thumb.webp")));
  // Only the attached image's PNG and thumbnail remain.
  EXPECT_EQ(file_count(images()), 2u);
}

}  // namespace
}  // namespace velmora::store

namespace velmora::store {
namespace {

using testing::StoreTest;

TEST_F(StoreTest, UnstageSucceedsOnceItsRowIsGoneEvenIfTheSweepFails) {
  const Attachment staged = import_image(*store, testing::png_bytes(4, 4));
  // The attachments_delete trigger and the garbage table are dropped, yet unstage_image must not
  // throw once the row itself is deleted.
  exec("DROP TRIGGER attachments_delete; DROP TABLE garbage");
  EXPECT_NO_THROW(unstage_image(*store, staged.id));
  EXPECT_EQ(query_int("SELECT count(*) FROM attachments"), 0);
}

}  // namespace
}  // namespace velmora::store
