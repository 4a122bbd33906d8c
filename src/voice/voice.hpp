#pragma once
// Dictation: op "voice" flips shared state and posts a command; one worker
// thread fetches and proves the speech model, records the microphone, reports
// the level as "voice-wave", transcribes, and reports every step as "voice" to
// the compose window. Session numbers tell overtaken requests apart.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main/app.hpp"
#include "voice/capture.hpp"
#include "voice/channel.hpp"
#include "voice/model.hpp"
#include "voice/transcribe.hpp"

namespace velmora::voice {

// A quit waits this long at most for a transcription under way: the longest
// recording (600 s) transcribed in its own length. The base model runs a few
// times faster than that even on a slow machine; only a hung engine takes longer.
inline constexpr std::chrono::milliseconds kTranscriptionHold{600'000};

// Shared by `Voice` (the op handlers) and the worker.
struct VoiceFlags {
  std::atomic<bool> active{false};     // the user wants a dictation
  std::atomic<uint64_t> session{0};    // the newest dictation session
  // When the worker began the transcription under way (steady clock ticks); 0: none.
  std::atomic<std::chrono::steady_clock::rep> transcribing_since{0};
};

// The dictation state the application holds.
class Voice {
 public:
  Voice(std::shared_ptr<VoiceChannel> sender, std::shared_ptr<VoiceFlags> flags,
        std::chrono::milliseconds transcription_hold = kTranscriptionHold)
      : sender_(std::move(sender)), flags_(std::move(flags)), transcription_hold_(transcription_hold) {}

  // "start", "stop" or "cancel"; an unknown action, or a worker that is gone,
  // throws util::Failure with the op's sentence.
  void request(std::string_view action);

  // The worker transcribes dictated words, for less than the hold so far;
  // compose hears of the words when it ends. The model step does not count:
  // a cancel ends it within about a second.
  bool transcribing_within_hold() const;

 private:
  std::shared_ptr<VoiceChannel> sender_;
  std::shared_ptr<VoiceFlags> flags_;
  std::chrono::milliseconds transcription_hold_;
};

// What the worker reaches the machine through.
struct Platform {
  std::shared_ptr<AudioHost> audio;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<Engine> engine;
  ModelSource model;
  std::chrono::milliseconds wave_tick{32};
  std::chrono::milliseconds model_idle{60'000};  // a loaded model is released after this long without a message
  std::chrono::milliseconds transcription_hold = kTranscriptionHold;
  unsigned hardware_threads = std::thread::hardware_concurrency();
};

// PulseAudio, libcurl and whisper.cpp.
Platform system_platform();

// Owned by the worker thread alone.
struct VoiceWorker {
  std::shared_ptr<VoiceChannel> channel;  // received from; also handed to the microphone callbacks
  main::App* app = nullptr;               // events and the store
  std::filesystem::path data_dir;
  std::shared_ptr<VoiceFlags> flags;
  Platform platform;
  std::optional<Recording> recording;
  std::shared_ptr<Model> model;
  uint64_t worker_session = 0;  // of the recording started last
  uint64_t op_session = 0;      // of the message being handled
  std::string locale = "en";    // of the last start
};

// The worker thread's body; returns once the channel is closed, after
// closing the microphone and releasing the model.
void run_worker(VoiceWorker& worker);

// The "voice" and "voice-wave" payloads, written by hand in their field order.
std::string voice_payload(std::string_view phase, uint8_t progress, std::string_view text, uint64_t session);
std::string wave_payload(uint64_t session, const std::vector<LevelPair>& pairs);

// Emit to the window `compose`; a failure to emit is ignored.
void emit_voice(main::App& app, std::string_view phase, uint8_t progress, std::string_view text, uint64_t session);
void emit_wave(main::App& app, uint64_t session, const std::vector<LevelPair>& pairs);

// The dictation as the program runs it: the worker thread and the `Voice`
// registered in `app` while this object lives.
class Dictation {
 public:
  Dictation(main::App& app, std::filesystem::path data_dir, Platform platform);
  // Stops a download within about a second, closes the channel and waits a
  // little for the worker; a worker still inside a transcription is left to end on its own.
  ~Dictation();
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  Voice& voice() { return voice_; }

 private:
  main::App& app_;
  std::shared_ptr<VoiceChannel> channel_;
  std::shared_ptr<VoiceFlags> flags_;
  Voice voice_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread thread_;
};

}  // namespace velmora::voice
