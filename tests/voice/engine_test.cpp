// Transcription with the real whisper.cpp on a tiny model of random weights
// written at test time, and the parts made on our side: parameters, the audio
// context and the joining of segments.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_whisper_model.hpp"
#include "util/failure.hpp"
#include "voice/model.hpp"
#include "voice/transcribe.hpp"

namespace velmora::voice {
namespace {

// whisper.cpp is built without ThreadSanitizer; its own threads synchronise
// in code the sanitizer cannot see, so a run there proves nothing.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNINSTRUMENTED_ENGINE() GTEST_SKIP() << "whisper.cpp is not instrumented for ThreadSanitizer"
#else
#define SKIP_UNINSTRUMENTED_ENGINE() (void)0
#endif

TEST(WhisperEngine, ATinyRandomModelRunsTheWholePath) {
  SKIP_UNINSTRUMENTED_ENGINE();
  testing::TempDir dir;
  const auto path = dir.path() / "ggml-base.bin";
  testing::write_tiny_whisper_model(path);
  auto engine = whisper_engine();
  auto model = load_model(*engine, path);
  std::vector<float> samples(17'600);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  // One thread: whisper.cpp's threads spin at their barriers, which a busy
  // test machine turns into minutes.
  const std::string text = transcribe(*engine, *model, samples, "de", 1);
  // Random weights say random words of the tiny vocabulary, joined and trimmed.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.rfind("w", 0), 0u) << text;
  EXPECT_NE(text.back(), ' ');
  // The model stays usable for a second run with a state of its own.
  EXPECT_EQ(transcribe(*engine, *model, samples, "de", 1), text);
}

TEST(WhisperEngine, AFileThatIsNoModelFailsWithTheLibrarysMessage) {
  SKIP_UNINSTRUMENTED_ENGINE();
  testing::TempDir dir;
  std::ofstream(dir.path() / "ggml-base.bin") << "<html>rate limited</html>";
  auto engine = whisper_engine();
  const std::pair<std::filesystem::path, const char*> rows[] = {
      {dir.path() / "ggml-base.bin", "whisper_model_load: invalid model data (bad magic)"},
      {dir.path() / "missing.bin", "whisper_init_from_file_with_params_no_state: failed to open"},
  };
  for (const auto& [path, message] : rows) {
    try {
      load_model(*engine, path);
      ADD_FAILURE() << path << " loaded";
    } catch (const util::Failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

TEST(Transcribe, ParametersFollowTheClipAndTheMachine) {
  struct Row {
    std::size_t samples;
    unsigned hardware;
    int audio_ctx;
    int threads;
  };
  for (Row row : {Row{17'600, 0, 256, 2}, Row{96'000, 4, 384, 4}, Row{160'000, 16, 576, 8}, Row{192'000, 8, 704, 8},
                  Row{192'001, 1, 0, 1}, Row{9'600'000, 12, 0, 8}}) {
    const TranscribeParams p = build_params(row.samples, "it", row.hardware);
    EXPECT_EQ(p.audio_ctx, row.audio_ctx) << row.samples;
    EXPECT_EQ(p.n_threads, row.threads) << row.hardware;
    EXPECT_EQ(p.language, "it");
    EXPECT_FALSE(p.detect_language || p.print_progress || p.print_realtime || p.print_timestamps);
    EXPECT_TRUE(p.no_context && p.no_timestamps && p.suppress_blank);
    EXPECT_EQ(p.best_of, 1);
  }
}

TEST(Transcribe, SegmentsAreRepairedTrimmedAndJoinedWithOneBlank) {
  struct Row {
    std::vector<std::string> segments;
    std::string text;
  };
  const Row rows[] = {
      {{"Hallo", " Welt "}, "Hallo Welt"},
      {{"a", "  ", "b"}, "a  b"},                                      // a blank piece stays
      {{"\xC3"}, "\xEF\xBF\xBD"},                                      // cut inside a character
      {{"\xC2\xA0" "da\xE3\x80\x80", "\xE2\x80\x8B" "x"}, "da \xE2\x80\x8B" "x"},  // NBSP, ideographic space trimmed; ZWSP not
      {{" ", " "}, " "},
      {{}, ""},
  };
  fakes::FakeEngine engine;
  auto model = engine.load("", {});
  for (const Row& row : rows) {
    engine.segments = row.segments;
    EXPECT_EQ(transcribe(engine, *model, std::vector<float>(17'600), "de", 4), row.text);
  }
}

}  // namespace
}  // namespace velmora::voice
