/*
 * Turns one clip of samples into one string. build_params sets the thread count, the language and
 * an audio context sized to the clip, then Engine::transcribe runs them. join_segments repairs
 * each segment's bytes to valid UTF-8, trims it and joins the results.
 */
#include "voice/transcribe.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace velmora::voice {
namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes; U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A segment can end inside a multi-byte character.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // util::next_char advances pos, and each code point it returns is encoded again.
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, util::next_char(bytes, pos));
  return out;
}

}  // namespace

ContextParams context_params() { return {}; }

int audio_ctx_for(std::size_t samples) {
  // 192,000 samples are 12 s at 16 kHz; longer clips get 0.
  if (samples > 192'000) return 0;
  // One frame per 320 samples, rounded up. For example, 80,000 samples give 250 frames, and (250 +
  // 111) / 64 × 64 = 320, which is above the floor of 256.
  const auto frames = static_cast<int>((samples + 319) / 320);
  return std::max(256, (frames + 111) / 64 * 64);
}

TranscribeParams build_params(std::size_t samples, const std::string& locale, unsigned hardware_threads) {
  TranscribeParams p;
  // A count of 0 means unknown and gets 2 threads; any other count is capped at 8, so 16 gives 8.
  p.n_threads = hardware_threads == 0 ? 2 : static_cast<int>(std::min(hardware_threads, 8u));
  p.best_of = 1;
  p.language = locale;
  p.detect_language = false;
  p.no_context = true;
  p.no_timestamps = true;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.suppress_blank = true;
  p.audio_ctx = audio_ctx_for(samples);
  return p;
}

std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back(' ');
    // An empty segment still adds its separating blank.
    out += util::trim(valid_utf8(segments[i]));
  }
  return out;
}

std::string transcribe(Engine& engine, Model& model, const std::vector<float>& samples, const std::string& locale,
                       unsigned hardware_threads) {
  return join_segments(engine.transcribe(model, build_params(samples.size(), locale, hardware_threads), samples));
}

}  // namespace velmora::voice
