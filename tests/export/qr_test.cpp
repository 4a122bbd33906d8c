// The QR code: what a scanner reads back, the cut at 1200 bytes, the picture's
// geometry and the error-correction level.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "export/export.hpp"
#include "fixture.hpp"

namespace {

using namespace velmora::export_;
using namespace velmora::export_::testing;

struct Picture {
  int size = 0;    // width and height in pixels
  int module = 0;  // side of one module
  std::set<std::pair<int, int>> dark;  // modules of the code, quiet zone removed
};

// Reads the picture back from the SVG's two paths.
Picture parse(const std::string& svg) {
  Picture p;
  std::smatch m;
  if (std::regex_search(svg, m, std::regex(R"re(width="(\d+)" height="\1" viewBox="0 0 \1 \1")re"))) p.size = std::stoi(m[1]);
  std::regex square(R"(M(\d+) (\d+)h(\d+)v\3H\1z)");
  const auto dark_path = svg.substr(svg.find(R"(fill="#000")"));
  for (std::sregex_iterator it(dark_path.begin(), dark_path.end(), square), end; it != end; ++it) {
    p.module = std::stoi((*it)[3]);
    p.dark.emplace(std::stoi((*it)[1]) / p.module - 4, std::stoi((*it)[2]) / p.module - 4);
  }
  return p;
}

using QrTest = ExportTest;

// A scanner reads the note text back byte for byte.
TEST_F(QrTest, ScannerReadsTheText) {
  const std::string texts[] = {"Einkaufsliste\n\nÄpfel, Öl, Brötchen — 3 × Grüße", "你好世界 שלום",
                               std::string(900, 'x') + " Ende"};
  int i = 0;
  for (const auto& text : texts) {
    const auto svg = out("qr" + std::to_string(i) + ".svg");
    const auto png = out("qr" + std::to_string(i++) + ".png");
    auto result = qr_svg(text);
    EXPECT_FALSE(result.truncated);
    write_all(svg, result.svg);
    int status = 0;
    run("rsvg-convert -b white -o " + quoted(png) + " " + quoted(svg), &status);
    ASSERT_EQ(status, 0);
    // Binary: the bytes as encoded, without guessing a character set.
    std::string read = run("zbarimg -q --nodbus --raw -Sbinary " + quoted(png), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, text);
  }
}

TEST_F(QrTest, CutsAtTwelveHundredBytes) {
  const std::string exact(1200, 'a');
  auto whole = qr_svg(exact);
  EXPECT_FALSE(whole.truncated);
  // Byte 1200 is the second byte of "ä": the code ends before the "ä".
  const std::string split = std::string(1199, 'a') + "ä";
  auto cut = qr_svg(split);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.svg, qr_svg(std::string(1199, 'a')).svg);
  EXPECT_TRUE(qr_svg(std::string(5000, 'a')).truncated);
}

TEST_F(QrTest, Geometry) {
  struct Row {
    std::size_t bytes;
    int modules, module, size;
  };
  // Version 1 holds 14 bytes at level M, version 10 up to 213.
  const Row rows[] = {{14, 21, 8, 232}, {200, 57, 4, 260}};
  for (const auto& row : rows) {
    const auto svg = qr_svg(std::string(row.bytes, 'q')).svg;
    auto p = parse(svg);
    EXPECT_EQ(p.size, row.size);
    EXPECT_EQ(p.module, row.module);
    EXPECT_EQ((row.modules + 8) * row.module, row.size);
    // The finder pattern's corner at the far right column is dark.
    EXPECT_TRUE(p.dark.count({row.modules - 1, 0})) << row.bytes;
    EXPECT_FALSE(p.dark.count({row.modules, 0}));
    EXPECT_NE(svg.find(R"(shape-rendering="crispEdges")"), std::string::npos);
    EXPECT_NE(svg.find(R"(<path fill="#fff" d="M0 0h)" + std::to_string(row.size) + "v" + std::to_string(row.size) + "H0z\"/>"),
              std::string::npos);
  }
}

// A short text fits level H in version 1, but the code keeps level M.
TEST_F(QrTest, LevelM) {
  auto p = parse(qr_svg("Hi").svg);
  // The format bits for the level sit left of the top-left finder, at row 8:
  // level M masks to dark at column 0 and light at column 1.
  EXPECT_TRUE(p.dark.count({0, 8}));
  EXPECT_FALSE(p.dark.count({1, 8}));
  EXPECT_EQ(serialize_qr_result({"<svg/>", true}).dump(), R"({"svg":"<svg/>","truncated":true})");
}

}  // namespace
