/*
 * Links the user interface to the dictation worker. Voice::request turns actions into
 * VoiceCommands, numbers them from the shared VoiceFlags' session counter and sends them over the
 * channel. The payload builders write the JSON that goes to the compose window. Dictation starts
 * the worker thread, hands it shared channel and flags, and ends or abandons the thread at
 * shutdown.
 */
#include "voice/voice.hpp"

#include <charconv>

#include "shell/shell.hpp"
#include "util/failure.hpp"
#include "util/json_text.hpp"

namespace velmora::voice {
namespace {

// 24 characters hold any int64 in decimal, so to_chars cannot run out of room.
void append_int(std::string& out, int64_t value) {
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

void Voice::request(std::string_view action) {
  VoiceCommand command;
  if (action == "start") {
    // A start while one is already active is dropped. exchange makes the check and the set one
    // atomic step.
    if (flags_->active.exchange(true)) return;
    // Start and cancel each take a new number: a counter at 4 gives session 5 and is left at 5. A
    // stop reuses the current number.
    command = {VoiceCommand::start, flags_->session.fetch_add(1) + 1};
  } else if (action == "stop") {
    flags_->active.store(false);
    command = {VoiceCommand::stop, flags_->session.load()};
  } else if (action == "cancel") {
    flags_->active.store(false);
    command = {VoiceCommand::cancel, flags_->session.fetch_add(1) + 1};
  } else {
    throw util::Failure("Unbekannte Aufnahmeaktion.");
  }
  if (!sender_->send(command)) throw util::Failure("Diktat ist nicht verfügbar.");
}

bool Voice::transcribing_within_hold() const {
  // Holds steady_clock ticks since the clock's epoch; 0 reads as no transcription running.
  const auto since = flags_->transcribing_since.load();
  if (since == 0) return false;
  const auto elapsed = std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(since);
  return elapsed < transcription_hold_;
}

// For example, "loading", 40, empty text and session 3 give
// {"phase":"loading","progress":40,"text":"","session":3}.
std::string voice_payload(std::string_view phase, uint8_t progress, std::string_view text, uint64_t session) {
  std::string out = "{\"phase\":";
  util::json_text::append_string(out, phase);
  out += ",\"progress\":";
  append_int(out, progress);
  out += ",\"text\":";
  util::json_text::append_string(out, text);
  out += ",\"session\":";
  util::json_text::append_uint(out, session);
  out += '}';
  return out;
}

// Session 2 with a single pair (-3, 5) gives {"session":2,"pairs":[[-3,5]]}.
std::string wave_payload(uint64_t session, const std::vector<LevelPair>& pairs) {
  std::string out;
  out.reserve(128);
  out += "{\"session\":";
  util::json_text::append_uint(out, session);
  out += ",\"pairs\":[";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    append_int(out, pairs[i].min);
    out += ',';
    append_int(out, pairs[i].max);
    out += ']';
  }
  out += "]}";
  return out;
}

// A failed emit is swallowed, so reporting never ends the worker's run.
void emit_voice(main::App& app, std::string_view phase, uint8_t progress, std::string_view text, uint64_t session) {
  try {
    app.shell->emit("compose", "voice", voice_payload(phase, progress, text, session));
  } catch (const std::exception&) {
    // no compose window to tell: the worker goes on
  }
}

void emit_wave(main::App& app, uint64_t session, const std::vector<LevelPair>& pairs) {
  try {
    app.shell->emit("compose", "voice-wave", wave_payload(session, pairs));
  } catch (const std::exception&) {
  }
}

Platform system_platform() {
  Platform platform;
  platform.audio = pulse_audio_host();
  platform.http = curl_http_client();
  platform.engine = whisper_engine();
  return platform;
}

// The worker gets its own shared pointers to channel, flags and ended_, so these outlive this
// object if the thread is detached.
Dictation::Dictation(main::App& app, std::filesystem::path data_dir, Platform platform)
    : app_(app),
      channel_(std::make_shared<VoiceChannel>()),
      flags_(std::make_shared<VoiceFlags>()),
      voice_(channel_, flags_, platform.transcription_hold),
      ended_(std::make_shared<std::atomic<bool>>(false)) {
  auto worker = std::make_unique<VoiceWorker>();
  worker->channel = channel_;
  worker->app = &app;
  worker->data_dir = std::move(data_dir);
  worker->flags = flags_;
  worker->platform = std::move(platform);
  thread_ = std::thread([worker = std::move(worker), ended = ended_] {
    run_worker(*worker);
    ended->store(true);
  });
  // app.voice is set only after the worker thread has started.
  app.voice = &voice_;
}

Dictation::~Dictation() {
  app_.voice = nullptr;
  flags_->active.store(false);  // a download ends within about a second
  channel_->close();
  // A transcription cannot be interrupted; do not hold the exit for it. The
  // worker checks the closed channel before it reports anything.
  for (int i = 0; i < 200 && !ended_->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The thread is joined only if it has ended; otherwise it is detached and shutdown goes on.
  if (ended_->load())
    thread_.join();
  else
    thread_.detach();
}

}  // namespace velmora::voice
