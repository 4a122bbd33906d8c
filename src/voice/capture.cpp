/*
 * Turns blocks from the audio library's thread into 16 kHz mono floats. callback_for picks the
 * typed handler for the device format and binds it to a CaptureSink. Each handler locks the shared
 * CaptureState, averages each frame's channels, resamples with a phase accumulator, and feeds both
 * the sample vector and the LevelMeter. open_capture checks the device config, builds the stream
 * with these callbacks and starts it, returning the same CaptureState in the Recording.
 */
#include "voice/capture.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "util/failure.hpp"

namespace velmora::voice {
namespace {

// Unsigned formats are re-centred by flipping the top bit, then scaled like
// the signed format of the same width.
float convert(int8_t x) { return static_cast<float>(x) / 128.0f; }
// Example: 0x00 gives -128, or -1.0; 0x80 gives 0, or 0.0; 0xFF gives 127, about 0.992.
float convert(uint8_t x) { return convert(static_cast<int8_t>(x ^ 0x80u)); }
float convert(int16_t x) { return static_cast<float>(x) / 32768.0f; }
float convert(uint16_t x) { return convert(static_cast<int16_t>(x ^ 0x8000u)); }
float convert(int32_t x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); }
float convert(uint32_t x) { return convert(static_cast<int32_t>(x ^ 0x80000000u)); }
float convert(float x) { return x; }
float convert(double x) { return static_cast<float>(x); }

void append_block(CaptureSink& sink, CaptureState& state, const auto* data, std::size_t count) {
  const std::size_t channels = sink.channels;
  const std::size_t frames = count / channels;  // a trailing partial frame is dropped
  for (std::size_t f = 0; f < frames; ++f) {
    // Once the vector has reached kRecordingLimit, the remaining frames of the block are dropped.
    if (state.samples.size() > kRecordingLimit - 1) break;
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += static_cast<double>(convert(data[f * channels + c]));
    state.pending_sum += sum / static_cast<double>(channels);
    state.pending_count += 1;
    // Each frame adds 16 000 and each output subtracts rate. Example at 48 kHz: phase goes 16 000,
    // 32 000, 48 000, giving one output that averages three frames, and returns to 0.
    state.phase += 16'000;
    // Averaging decimator: above 16 kHz each output is the mean of the frames
    // since the last one; below, a frame is repeated as often as the phase allows.
    while (state.phase >= sink.rate) {
      state.phase -= sink.rate;
      const float out = static_cast<float>(state.pending_sum / state.pending_count);
      state.samples.push_back(out);
      state.meter.push(out);
    }
    // phase is below 16 000 only when this frame produced output, so the pending mean resets just
    // then. At 8 kHz, 16 000 gives two outputs of the same frame and then 0.
    if (state.phase < 16'000) {
      state.pending_sum = 0;
      state.pending_count = 0;
    }
  }
}

void on_samples(CaptureSink& sink, const auto* data, std::size_t count) noexcept {
  CaptureState& state = *sink.state;
  std::lock_guard lock(state.mutex);
  // After a failed block, every later block is ignored, so no audio is appended after a
  // half-written block.
  if (state.poisoned) return;
  try {
    append_block(sink, state, data, count);
  } catch (...) {
    // The handler is noexcept and runs on the library's thread, so an exception from appending is
    // recorded rather than thrown.
    state.poisoned = true;
    return;
  }
  // limit_sent lives in the sink, so the message goes out once per stream even though later blocks
  // still pass the size check.
  if (!sink.limit_sent && state.samples.size() >= kRecordingLimit) {
    sink.limit_sent = true;
    sink.sender->send({VoiceCommand::limit_reached, sink.session});
  }
}

template <typename T>
DataCallback data_callback(std::shared_ptr<CaptureSink> sink, void (*handler)(CaptureSink&, const T*, std::size_t) noexcept) {
  return [sink = std::move(sink), handler](const void* data, std::size_t bytes) {
    // Integer division drops a trailing partial sample; append_block then drops a partial frame.
    handler(*sink, static_cast<const T*>(data), bytes / sizeof(T));
  };
}

DataCallback callback_for(SampleFormat format, std::shared_ptr<CaptureSink> sink) {
  switch (format) {
    case SampleFormat::i8: return data_callback(std::move(sink), on_samples_i8);
    case SampleFormat::u8: return data_callback(std::move(sink), on_samples_u8);
    case SampleFormat::i16: return data_callback(std::move(sink), on_samples_i16);
    case SampleFormat::u16: return data_callback(std::move(sink), on_samples_u16);
    case SampleFormat::i32: return data_callback(std::move(sink), on_samples_i32);
    case SampleFormat::u32: return data_callback(std::move(sink), on_samples_u32);
    case SampleFormat::f32: return data_callback(std::move(sink), on_samples_f32);
    case SampleFormat::f64: return data_callback(std::move(sink), on_samples_f64);
    // The 64-bit integer formats have no converter and fall through to the failure below.
    case SampleFormat::i64:
    case SampleFormat::u64:
    case SampleFormat::other: break;
  }
  throw util::Failure("Das Audioformat wird nicht unterstützt.");
}

}  // namespace

void LevelMeter::push(float x) {
  // NaN has no level; casting it would be undefined.
  const float clamped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
  // Scaled and clamped again, so 1.0 maps to 32767 and -1.0 to -32767.
  const auto v = static_cast<int16_t>(std::clamp(clamped * 32767.0f, -32768.0f, 32767.0f));
  // The first sample of a block sets both bounds; the pair is stored when in_block_ reaches 128.
  if (in_block_ == 0) {
    min_ = max_ = v;
    in_block_ = 1;
    return;
  }
  min_ = std::min(min_, v);
  max_ = std::max(max_, v);
  if (++in_block_ < block) return;
  // With 96 pairs held, moving first_ forward drops the oldest pair, whose slot the new one takes.
  if (count_ == ring_size) {
    first_ = (first_ + 1) % ring_size;
    --count_;
  }
  ring_[(first_ + count_) % ring_size] = {min_, max_};
  ++count_;
  in_block_ = 0;
}

std::vector<LevelPair> LevelMeter::take() {
  std::vector<LevelPair> out;
  out.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) out.push_back(ring_[(first_ + i) % ring_size]);
  // The partly filled block is left alone, so its samples count toward the next pair.
  first_ = 0;
  count_ = 0;
  return out;
}

void on_samples_i8(CaptureSink& sink, const int8_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_u8(CaptureSink& sink, const uint8_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_i16(CaptureSink& sink, const int16_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_u16(CaptureSink& sink, const uint16_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_i32(CaptureSink& sink, const int32_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_u32(CaptureSink& sink, const uint32_t* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_f32(CaptureSink& sink, const float* data, std::size_t count) noexcept { on_samples(sink, data, count); }
void on_samples_f64(CaptureSink& sink, const double* data, std::size_t count) noexcept { on_samples(sink, data, count); }

void on_stream_error(VoiceChannel& sender, uint64_t session) noexcept {
  try {
    sender.send({VoiceCommand::stream_error, session});
  } catch (...) {
    // a failed send is no failure of the stream
  }
}

Recording open_capture(AudioHost& host, std::shared_ptr<VoiceChannel> sender, uint64_t session) {
  std::unique_ptr<AudioDevice> device = host.default_input_device();
  if (!device) throw util::Failure("Kein Mikrofon verfügbar.");
  InputConfig config;
  try {
    config = device->default_input_config();
  } catch (const std::exception&) {
    // The library's cause stays out of the sentence the user sees.
    throw util::Failure("Das Mikrofon ist nicht verfügbar.");
  }
  // A rate or channel count of 0 would never produce a sample (or divide by zero).
  if (config.channels == 0 || config.rate == 0) throw util::Failure("Das Mikrofon ist nicht verfügbar.");

  auto state = std::make_shared<CaptureState>();
  auto sink = std::make_shared<CaptureSink>();
  // Copied, not moved, because the error callback below also captures sender.
  sink->sender = sender;
  sink->state = state;
  sink->channels = config.channels;
  sink->session = session;
  sink->rate = config.rate;
  DataCallback data = callback_for(config.format, std::move(sink));
  ErrorCallback error = [sender, session] { on_stream_error(*sender, session); };

  Recording recording{device->build_input_stream(config, std::move(data), std::move(error)), state};
  try {
    recording.stream->play();
  } catch (...) {
    // Destroying the stream before rethrowing closes it, so no callback runs for a recording the
    // caller never receives.
    recording.stream.reset();
    throw;
  }
  return recording;
}

}  // namespace velmora::voice
