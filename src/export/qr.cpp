// The QR code of a note's text as an SVG picture.
#include <qrcodegen/qrcodegen.hpp>

#include <exception>
#include <vector>

#include "export/export.hpp"

namespace velmora::export_ {

namespace {

// Input is cut to at most this many bytes before encoding, and the result reports whether a cut
// happened.
constexpr std::size_t kMaxBytes = 1200;
constexpr int kQuietZone = 4;
constexpr int kTargetPixels = 220;

}  // namespace

QrResult qr_svg(std::string_view text) {
  // If the cut lands inside a UTF-8 sequence, n steps back over continuation bytes (top bits 10)
  // to the lead byte, so the partial character is dropped whole rather than split.
  std::size_t n = std::min(text.size(), kMaxBytes);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;

  const std::vector<uint8_t> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
  std::optional<qrcodegen::QrCode> code;
  try {
    // Level M exactly: the library would otherwise raise the level where it fits.
    code.emplace(qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM,
                                                   qrcodegen::QrCode::MIN_VERSION,
                                                   qrcodegen::QrCode::MAX_VERSION, -1, false));
  } catch (const std::exception& e) {
    // Any exception from the encoder, such as text that fits no version at level M, is turned into
    // a util::Failure.
    throw util::Failure(e.what());
  }

  const int m = code->getSize();
  const int c = m + 2 * kQuietZone;
  // The pixels per module are the ceiling of 220 over the full width, and at least 1. For example,
  // version 1 gives m = 21 and c = 29, so s = ceil(220/29) = 8 and the picture is 232 px square.
  const int s = std::max(1, (kTargetPixels + c - 1) / c);
  const std::string size = std::to_string(c * s);
  const std::string side = std::to_string(s);

  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + size + R"(" height=")" + size +
                    R"(" viewBox="0 0 )" + size + " " + size + R"(" shape-rendering="crispEdges">)";
  // The white square covers the whole canvas, including the quiet zone, before any dark module is
  // drawn.
  svg += R"(<path fill="#fff" d="M0 0h)" + size + "v" + size + R"(H0z"/>)";
  svg += R"(<path fill="#000" d=")";
  for (int y = 0; y < m; ++y) {
    for (int x = 0; x < m; ++x) {
      if (!code->getModule(x, y)) continue;
      const std::string left = std::to_string(s * (x + kQuietZone));
      // Each dark module becomes one s-by-s square subpath, shifted by the quiet zone, and all of
      // them go into the single black path.
      svg += "M" + left + " " + std::to_string(s * (y + kQuietZone)) + "h" + side + "v" + side + "H" + left + "z";
    }
  }
  svg += R"("/></svg>)";
  // truncated is true exactly when the UTF-8 cut above dropped bytes.
  return {std::move(svg), n < text.size()};
}

nlohmann::json serialize_qr_result(const QrResult& result) {
  return nlohmann::json{{"svg", result.svg}, {"truncated", result.truncated}};
}

}  // namespace velmora::export_
