// Turning device blocks into 16 kHz mono samples, the level meter and the
// recording limit; opening the microphone against a fake host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "fakes.hpp"
#include "util/failure.hpp"
#include "voice/capture.hpp"

namespace velmora::voice {
namespace {

// Wraps a CaptureSink with its own channel, fresh state and session 7, so each case starts with no
// samples and no messages.
struct Sink {
  std::shared_ptr<VoiceChannel> channel = std::make_shared<VoiceChannel>();
  CaptureSink sink;
  explicit Sink(uint16_t channels = 1, uint32_t rate = 16'000) {
    sink.sender = channel;
    sink.state = std::make_shared<CaptureState>();
    sink.channels = channels;
    sink.rate = rate;
    sink.session = 7;
  }
  std::vector<float>& samples() { return sink.state->samples; }
  std::vector<VoiceCommand> messages() {
    std::vector<VoiceCommand> out;
    VoiceCommand c;
    while (channel->receive(c, std::chrono::milliseconds(0)) == VoiceChannel::Received::message) out.push_back(c);
    return out;
  }
};

TEST(Capture, EachFormatConvertsToFloat) {
  struct Row {
    const char* name;
    std::function<void(CaptureSink&)> feed;
    float expected;
  };
  // Signed integers are divided by the size of their minimum, so -128 gives -1 and 64 gives 64/128
  // = 0.5. Unsigned integers are first shifted by half their range, so u8 128 gives 0 and u16
  // 49152 gives (49152 − 32768)/32768 = 0.5. INT32_MAX/2^31 rounds to 1.0f in float.
  const Row rows[] = {
      {"i8 -128", [](CaptureSink& s) { int8_t x = -128; on_samples_i8(s, &x, 1); }, -1.0f},
      {"i8 64", [](CaptureSink& s) { int8_t x = 64; on_samples_i8(s, &x, 1); }, 0.5f},
      {"u8 128", [](CaptureSink& s) { uint8_t x = 128; on_samples_u8(s, &x, 1); }, 0.0f},
      {"u8 0", [](CaptureSink& s) { uint8_t x = 0; on_samples_u8(s, &x, 1); }, -1.0f},
      {"i16 -32768", [](CaptureSink& s) { int16_t x = -32768; on_samples_i16(s, &x, 1); }, -1.0f},
      {"u16 0", [](CaptureSink& s) { uint16_t x = 0; on_samples_u16(s, &x, 1); }, -1.0f},
      {"u16 49152", [](CaptureSink& s) { uint16_t x = 49152; on_samples_u16(s, &x, 1); }, 0.5f},
      {"i32 min", [](CaptureSink& s) { int32_t x = INT32_MIN; on_samples_i32(s, &x, 1); }, -1.0f},
      {"i32 max", [](CaptureSink& s) { int32_t x = INT32_MAX; on_samples_i32(s, &x, 1); }, 1.0f},  // single precision
      {"u32 0", [](CaptureSink& s) { uint32_t x = 0; on_samples_u32(s, &x, 1); }, -1.0f},
      {"f32", [](CaptureSink& s) { float x = 0.25f; on_samples_f32(s, &x, 1); }, 0.25f},
      {"f64 rounded", [](CaptureSink& s) { double x = 0.1; on_samples_f64(s, &x, 1); }, 0.1f},
  };
  for (const Row& row : rows) {
    Sink s;
    row.feed(s.sink);
    ASSERT_EQ(s.samples().size(), 1u) << row.name;
    // Exact equality holds because every expected value is exact in float, or, for 0.1, is the
    // float that the double rounds to.
    EXPECT_EQ(s.samples()[0], row.expected) << row.name;
  }
}

// Input frames numbered 0, 1, 2, … as their value (stereo: both channels).
std::vector<float> ramp(std::size_t frames, uint16_t channels) {
  // Each value is the frame number over 65536, so outputs can be traced back to frames. The second
  // channel is offset by 1e-6 so that the two channels differ.
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c) out.push_back(static_cast<float>(f) / 65536.0f + (c ? 1e-6f : 0.0f));
  return out;
}

TEST(Capture, TheDecimatorAveragesDownAndRepeatsUpTo16kHz) {
  struct Row {
    uint16_t channels;
    uint32_t rate;
    std::size_t frames;
    std::size_t expected;
  };
  // One second at 48 kHz or 44.1 kHz gives 16,000 samples, and 8 kHz doubles to 16,000. In the
  // last row, 46,737 × 16,000 / 22,050 ≈ 33,913.5, so 33,913 whole samples are expected.
  const Row rows[] = {{2, 48'000, 48'000, 16'000}, {1, 44'100, 44'100, 16'000}, {1, 16'000, 16'000, 16'000},
                      {1, 8'000, 8'000, 16'000},   {1, 22'050, 46'737, 33'913}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    Sink s(row.channels, row.rate);
    const auto input = ramp(row.frames, row.channels);
    on_samples_f32(s.sink, input.data(), input.size());
    ASSERT_EQ(s.samples().size(), row.expected);
    if (row.rate == 48'000) {
      // each output the mean of three frames of two channels
      for (std::size_t i : {0u, 1u, 5'000u}) {
        // At 48 kHz the ratio is 3:1: output i averages frames 3i to 3i+2, each frame being the
        // mean of its two channels. The sum is taken in double and rounded to float once, and the
        // test expects exactly that float.
        double sum = 0;
        for (std::size_t f = 3 * i; f < 3 * i + 3; ++f)
          sum += (static_cast<double>(input[2 * f]) + static_cast<double>(input[2 * f + 1])) / 2;
        EXPECT_EQ(s.samples()[i], static_cast<float>(sum / 3)) << i;
      }
    }
    if (row.rate == 16'000) {
      // At the target rate the samples pass through unchanged.
      EXPECT_EQ(s.samples(), input);
    }
    if (row.rate == 8'000) {
      for (std::size_t i : {0u, 1u, 999u}) {
        // At 8 kHz each input sample appears twice in a row.
        EXPECT_EQ(s.samples()[2 * i], input[i]);
        EXPECT_EQ(s.samples()[2 * i + 1], input[i]);
      }
    }
  }
}

TEST(Capture, BlocksSplitAnywhereGiveTheSameSamplesAndPartialFramesAreDropped) {
  const auto input = ramp(4'410, 2);
  Sink whole(2, 44'100);
  on_samples_f32(whole.sink, input.data(), input.size());
  Sink split(2, 44'100);
  // odd block lengths: every other block ends inside a frame, whose rest is lost
  std::size_t at = 0;
  std::vector<float> kept;
  for (std::size_t len : {7u, 1u, 300u, 2u, 1'000u}) {
    // Clamps the last listed block to the input that is left.
    const std::size_t n = std::min(len, input.size() - at);
    on_samples_f32(split.sink, input.data() + at, n);
    // Keeps only whole stereo frames of each block. The block of 7 floats keeps frames 0–2 and
    // drops the left value of frame 3. The next block of 1 float is frame 3's right value, of
    // which 1/2*2 = 0 is kept, so frame 3 is lost entirely.
    kept.insert(kept.end(), input.begin() + at, input.begin() + at + n / 2 * 2);
    at += n;
  }
  // The listed blocks add up to 1,310 floats, an even count, so the rest starts on a frame
  // boundary and is kept whole.
  on_samples_f32(split.sink, input.data() + at, input.size() - at);
  kept.insert(kept.end(), input.begin() + at, input.end());
  Sink expected(2, 44'100);
  on_samples_f32(expected.sink, kept.data(), kept.size());
  EXPECT_EQ(split.samples(), expected.samples());

  Sink even(2, 44'100);
  // 882 floats are 441 stereo frames (10 ms at 44.1 kHz) and divide the 8,820 floats exactly.
  // Blocks that end on frame boundaries must give the same samples as one call, so the resampling
  // position carries over between calls.
  for (std::size_t a = 0; a < input.size(); a += 882) on_samples_f32(even.sink, input.data() + a, 882);
  EXPECT_EQ(even.samples(), whole.samples());
}

TEST(Capture, TheRecordingStopsAt600SecondsWithOneLimitMessage) {
  Sink s;
  const std::vector<float> second(16'000, 0.1f);
  // 603 one-second blocks go three past the limit. The samples must stop at kRecordingLimit, and
  // the extra blocks must not send further limit messages.
  for (int i = 0; i < 603; ++i) on_samples_f32(s.sink, second.data(), second.size());
  EXPECT_EQ(s.samples().size(), kRecordingLimit);
  auto messages = s.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, VoiceCommand::limit_reached);
  EXPECT_EQ(messages[0].session, 7u);
}

TEST(LevelMeter, ScalesClampsAndKeepsTheNewest96Pairs) {
  struct Row {
    float in;
    int16_t level;
  };
  // Values are scaled by 32767 and clamped to ±32767. So 0.5 → 16383.5 lands on 16383, 2 and -7
  // clamp, and NaN gives 0.
  for (Row row : {Row{1.0f, 32767}, Row{-1.0f, -32767}, Row{2.0f, 32767}, Row{-7.0f, -32767}, Row{0.5f, 16383},
                  Row{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    LevelMeter meter;
    // The tested value sits at index 5 in a block of zeros. Negative rows are read from the pair's
    // min and positive rows from its max.
    for (std::size_t i = 0; i < LevelMeter::block; ++i) meter.push(i == 5 ? row.in : 0.0f);
    const auto pairs = meter.take();
    ASSERT_EQ(pairs.size(), 1u) << row.in;
    EXPECT_EQ(row.level < 0 ? pairs[0].min : pairs[0].max, row.level) << row.in;
  }

  LevelMeter meter;
  for (int i = 0; i < 127; ++i) meter.push(0.1f);
  EXPECT_TRUE(meter.take().empty());  // one pair per 128 samples
  meter.push(0.1f);
  EXPECT_EQ(meter.take().size(), 1u);
  for (int block = 0; block < 100; ++block)
    for (std::size_t i = 0; i < LevelMeter::block; ++i) meter.push((static_cast<float>(block) + 0.5f) / 32767.0f);
  const auto pairs = meter.take();
  ASSERT_EQ(pairs.size(), 96u);
  EXPECT_EQ(pairs.front(), (LevelPair{4, 4}));
  EXPECT_EQ(pairs.back(), (LevelPair{99, 99}));
  // take empties the meter, so a second take returns nothing.
  EXPECT_TRUE(meter.take().empty());
}

TEST(OpenCapture, FailuresOfTheDeviceAndTheStream) {
  struct Row {
    const char* name;
    std::function<void(fakes::FakeAudioHost&)> setup;
    const char* message;
  };
  const Row rows[] = {
      {"no device", [](auto& h) { h.no_device = true; }, "Kein Mikrofon verfügbar."},
      {"no configuration", [](auto& h) { h.config_fails = true; }, "Das Mikrofon ist nicht verfügbar."},
      {"no channels", [](auto& h) { h.config.channels = 0; }, "Das Mikrofon ist nicht verfügbar."},
      {"rate 0", [](auto& h) { h.config.rate = 0; }, "Das Mikrofon ist nicht verfügbar."},
      {"64-bit integers", [](auto& h) { h.config.format = SampleFormat::i64; }, "Das Audioformat wird nicht unterstützt."},
      {"unknown format", [](auto& h) { h.config.format = SampleFormat::other; }, "Das Audioformat wird nicht unterstützt."},
      {"stream refused", [](auto& h) { h.build_failure = "Access denied"; }, "Access denied"},
      {"play refused", [](auto& h) { h.play_failure = "Device busy"; }, "Device busy"},
  };
  // Every row must fail with its message and leave no stream open, including after a stream was
  // built but refused to play.
  for (const Row& row : rows) {
    fakes::FakeAudioHost host;
    row.setup(host);
    try {
      open_capture(host, std::make_shared<VoiceChannel>(), 1);
      ADD_FAILURE() << row.name << ": opened";
    } catch (const util::Failure& e) {
      EXPECT_STREQ(e.what(), row.message) << row.name;
    }
    EXPECT_FALSE(host.stream_open()) << row.name;
  }
}

TEST(OpenCapture, TheStreamFillsTheStateAndReportsALostDevice) {
  fakes::FakeAudioHost host;
  host.config = {SampleFormat::i16, 2, 48'000};
  auto channel = std::make_shared<VoiceChannel>();
  Recording recording = open_capture(host, channel, 3);
  // 96,000 values are 48,000 stereo frames, one second, which becomes 16,000 samples of
  // 16384/32768 = 0.5.
  ASSERT_TRUE(host.feed(std::vector<int16_t>(96'000, 16384)));  // 1 s of stereo at half level
  {
    // Takes the state's lock before reading, since the stream's callback writes these samples.
    std::lock_guard lock(recording.state->mutex);
    EXPECT_EQ(recording.state->samples.size(), 16'000u);
    EXPECT_EQ(recording.state->samples[0], 0.5f);
  }
  // Losing the device must put one stream_error message with the recording's session 3 on the
  // channel.
  ASSERT_TRUE(host.lose());
  VoiceCommand c;
  ASSERT_EQ(channel->receive(c, std::chrono::milliseconds(0)), VoiceChannel::Received::message);
  EXPECT_EQ(c.kind, VoiceCommand::stream_error);
  EXPECT_EQ(c.session, 3u);
  recording.stream.reset();
  // After the stream is released, the host has no callback left to run, so feeding reports false.
  EXPECT_FALSE(host.feed(std::vector<int16_t>(2, 0)));  // closed: no callback runs
}

}  // namespace
}  // namespace velmora::voice
