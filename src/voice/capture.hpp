#pragma once
// Microphone capture: the default input device delivers blocks in its own
// format, channel count and rate; each block becomes 16 kHz mono float samples
// appended to the recording, feeds the level meter and stops at 600 s.
//
// The audio library is behind AudioHost (PulseAudio in the program, a fake in
// tests). Its callbacks run on the library's capture thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "voice/channel.hpp"

namespace velmora::voice {

enum class SampleFormat { i8, u8, i16, u16, i32, u32, i64, u64, f32, f64, other };

struct InputConfig {
  SampleFormat format = SampleFormat::f32;
  uint16_t channels = 1;
  uint32_t rate = 16'000;  // Hz
};

// An open input stream; destroying it closes it, and no callback runs after.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void play() = 0;  // failure: util::Failure with the library's message
};

// Interleaved frames in the device's format; `bytes` may end in a partial frame.
using DataCallback = std::function<void(const void* data, std::size_t bytes)>;
using ErrorCallback = std::function<void()>;  // the device was lost

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual InputConfig default_input_config() = 0;  // throws on failure
  // Failure: util::Failure with the library's message.
  virtual std::unique_ptr<AudioStream> build_input_stream(const InputConfig& config, DataCallback data,
                                                          ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::unique_ptr<AudioDevice> default_input_device() = 0;  // null: none
};

// The system's sound server through libpulse (PipeWire serves the same API).
std::shared_ptr<AudioHost> pulse_audio_host();

struct LevelPair {
  int16_t min = 0;
  int16_t max = 0;
  bool operator==(const LevelPair&) const = default;
};

// The live level: one (min, max) pair per 128 output samples, the newest 96 kept.
class LevelMeter {
 public:
  static constexpr std::size_t block = 128;
  static constexpr std::size_t ring_size = 96;

  void push(float x);
  std::vector<LevelPair> take();  // oldest first; empties the ring

 private:
  std::array<LevelPair, ring_size> ring_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  int16_t min_ = 0;
  int16_t max_ = 0;
  uint8_t in_block_ = 0;
};

inline constexpr std::size_t kRecordingLimit = 9'600'000;  // 600 s at 16 kHz

// Shared by the capture thread and the worker behind `mutex`.
struct CaptureState {
  std::mutex mutex;
  std::vector<float> samples;  // 16 kHz mono
  LevelMeter meter;
  uint64_t phase = 0;
  double pending_sum = 0;
  uint32_t pending_count = 0;
  // Set when a block failed half-way (out of memory); blocks are dropped from
  // then on and the stop reports the recording as broken.
  bool poisoned = false;
};

// What a data callback holds for its stream.
struct CaptureSink {
  std::shared_ptr<VoiceChannel> sender;
  std::shared_ptr<CaptureState> state;
  uint16_t channels = 1;
  uint64_t session = 0;
  uint32_t rate = 16'000;
  bool limit_sent = false;
};

// One block of `count` interleaved samples.
void on_samples_i8(CaptureSink& sink, const int8_t* data, std::size_t count) noexcept;
void on_samples_u8(CaptureSink& sink, const uint8_t* data, std::size_t count) noexcept;
void on_samples_i16(CaptureSink& sink, const int16_t* data, std::size_t count) noexcept;
void on_samples_u16(CaptureSink& sink, const uint16_t* data, std::size_t count) noexcept;
void on_samples_i32(CaptureSink& sink, const int32_t* data, std::size_t count) noexcept;
void on_samples_u32(CaptureSink& sink, const uint32_t* data, std::size_t count) noexcept;
void on_samples_f32(CaptureSink& sink, const float* data, std::size_t count) noexcept;
void on_samples_f64(CaptureSink& sink, const double* data, std::size_t count) noexcept;
void on_stream_error(VoiceChannel& sender, uint64_t session) noexcept;

// An open recording: the playing stream and what its callbacks fill.
struct Recording {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<CaptureState> state;
};

// Opens the default microphone for `session`; its callbacks report a lost
// device and the recording limit through `sender`.
Recording open_capture(AudioHost& host, std::shared_ptr<VoiceChannel> sender, uint64_t session);

}  // namespace velmora::voice
