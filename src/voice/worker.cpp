// The dictation worker: one thread that does all slow work in order and
// reports it; see voice.hpp.
#include <algorithm>
#include <cmath>
#include <exception>

#include "store/store.hpp"
#include "util/failure.hpp"
#include "voice/voice.hpp"

namespace velmora::voice {
namespace {

constexpr std::size_t kMinSamples = 1'600;      // 0.1 s
constexpr std::size_t kPaddedSamples = 17'600;  // 1.1 s: whisper.cpp finds nothing in less
constexpr float kSilence = 0.001f;

void say(VoiceWorker& w, std::string_view phase, uint8_t progress, std::string_view text = {}, uint64_t session = 0) {
  // After shutdown the application may be gone.
  if (w.channel->closed()) return;
  emit_voice(*w.app, phase, progress, text, session);
}

// Drops the open recording and its audio.
void close_recording(VoiceWorker& w) { w.recording.reset(); }

// The failure step: reported unless the session was overtaken; "idle" for a
// start the user had already stopped.
void fail(VoiceWorker& w, const std::string& message, uint8_t kind) {
  if (w.flags->session.load() != w.op_session) return;
  std::string_view phase = "error";
  if (!w.flags->active.exchange(false) && kind == VoiceCommand::start) phase = "idle";
  say(w, phase, 0, message);
}

void start(VoiceWorker& w, const VoiceCommand& msg) {
  if (!w.flags->active.load() || w.recording) return;
  w.op_session = msg.session;
  say(w, "loading", 0);
  try {
    w.locale = store::load_settings(*w.app->store).locale;
  } catch (const std::exception& e) {
    return fail(w, e.what(), msg.kind);
  }
  if (!w.model) {
    try {
      const ModelJob job{w.data_dir, *w.platform.http, w.platform.model, w.flags->active,
                         [&w](uint8_t percent) { say(w, "loading", percent); }};
      const std::filesystem::path path = ensure_model(job);
      w.model = load_model(*w.platform.engine, path);
    } catch (const std::exception& e) {
      w.model.reset();
      return fail(w, e.what(), msg.kind);
    }
  }
  // A stop or cancel during the model step reports "idle" itself.
  if (!w.flags->active.load() || w.flags->session.load() != w.op_session) return;
  try {
    w.recording = open_capture(*w.platform.audio, w.channel, msg.session);
  } catch (const std::exception& e) {
    w.worker_session = w.op_session;
    return fail(w, e.what(), msg.kind);
  }
  say(w, "recording", 100, {}, msg.session);
  w.worker_session = msg.session;
}

// Marks the transcription under way, so that a quit waits for its words.
class Transcribing {
 public:
  explicit Transcribing(VoiceFlags& flags) : flags_(flags) {
    flags_.transcribing_since.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  ~Transcribing() { flags_.transcribing_since.store(0); }
  Transcribing(const Transcribing&) = delete;
  Transcribing& operator=(const Transcribing&) = delete;

 private:
  VoiceFlags& flags_;
};

void stop(VoiceWorker& w, const VoiceCommand& msg) {
  w.flags->active.store(false);
  w.op_session = msg.session;
  if (!w.recording) return say(w, "idle", 0);

  Recording recording = std::move(*w.recording);
  w.recording.reset();
  recording.stream.reset();  // the microphone stops before the samples are taken
  std::vector<float> samples;
  {
    std::lock_guard lock(recording.state->mutex);
    if (recording.state->poisoned) return fail(w, "Aufnahme unterbrochen.", msg.kind);
    samples = std::move(recording.state->samples);
    recording.state->samples.clear();
  }
  const bool sound = std::any_of(samples.begin(), samples.end(), [](float x) { return std::fabs(x) >= kSilence; });
  if (samples.size() < kMinSamples || !sound) return say(w, "idle", 0);

  say(w, "transcribing", 100);
  if (samples.size() < kPaddedSamples) samples.resize(kPaddedSamples, 0.0f);
  if (!w.model) return fail(w, "Sprachmodell fehlt.", msg.kind);
  std::string text;
  try {
    const Transcribing busy(*w.flags);
    text = transcribe(*w.platform.engine, *w.model, samples, w.locale, w.platform.hardware_threads);
  } catch (const std::exception& e) {
    return fail(w, e.what(), msg.kind);
  }
  // A newer start or cancel during the transcription drops the text.
  if (w.flags->session.load() == w.op_session) say(w, "done", 100, text);
}

void handle(VoiceWorker& w, const VoiceCommand& msg) {
  // A recording of an overtaken session goes without an event.
  if (w.worker_session != w.flags->session.load()) close_recording(w);
  if (w.flags->session.load() != msg.session) return;
  switch (msg.kind) {
    case VoiceCommand::start:
      return start(w, msg);
    case VoiceCommand::stop:
    case VoiceCommand::limit_reached:
      return stop(w, msg);
    case VoiceCommand::cancel:
      close_recording(w);
      return say(w, "idle", 0);
    case VoiceCommand::stream_error:
      close_recording(w);
      w.op_session = msg.session;
      return fail(w, "Die Verbindung zum Mikrofon wurde unterbrochen.", msg.kind);
    default:
      return;
  }
}

void wave_tick(VoiceWorker& w) {
  if (w.flags->session.load() != w.worker_session || !w.flags->active.load()) return;
  std::vector<LevelPair> pairs;
  {
    CaptureState& state = *w.recording->state;
    std::lock_guard lock(state.mutex);
    if (state.poisoned) return;
    pairs = state.meter.take();
  }
  if (!pairs.empty() && !w.channel->closed()) emit_wave(*w.app, w.worker_session, pairs);
}

}  // namespace

void run_worker(VoiceWorker& w) {
  remove_stale_downloads(w.data_dir);
  for (;;) {
    std::optional<std::chrono::steady_clock::duration> wait;
    if (w.recording)
      wait = w.platform.wave_tick;
    else if (w.model)
      wait = w.platform.model_idle;
    VoiceCommand msg;
    switch (w.channel->receive(msg, wait)) {
      case VoiceChannel::Received::closed:
        close_recording(w);
        w.model.reset();
        return;
      case VoiceChannel::Received::timeout:
        if (w.recording)
          wave_tick(w);
        else
          w.model.reset();  // the next start proves and loads it again
        continue;
      case VoiceChannel::Received::message:
        handle(w, msg);
        continue;
    }
  }
}

}  // namespace velmora::voice
