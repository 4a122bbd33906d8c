#pragma once
// The dictation as the program runs it, on fakes: a data folder with the real
// store, the fake shell recording events, and the worker over the fake
// microphone, download and engine (each replaceable before run()).
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fakes.hpp"
#include "shell/fake/fake_shell.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "voice/voice.hpp"

namespace velmora::voice::fakes {

namespace fs = std::filesystem;

inline constexpr char kUrl[] = "https://models.test/ggml-base.bin";

// 200,000 bytes: four blocks, so a download reports 32, 65, 98 and 99 %.
inline std::string model_bytes() {
  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  return bytes;
}

struct Rig {
  testing::TempDir dir;
  std::unique_ptr<store::Store> store;
  shell::fake::FakeShell shell;
  main::App app;
  std::shared_ptr<FakeAudioHost> audio = std::make_shared<FakeAudioHost>();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  Platform platform;
  Gate at_emit;  // holds the worker at the next event it sends
  std::unique_ptr<Dictation> dictation;

  Rig() {
    store::Options options;
    options.system_language = [] { return std::string("de_CH"); };
    store = store::open_at(dir.path(), options);
    app.shell = &shell;
    app.store = store.get();
    shell.set_call_hook([this](const char* call) {
      if (std::string_view(call) == "emit") at_emit.pass();
    });
    http->body = model_bytes();
    platform.audio = audio;
    platform.http = http;
    platform.engine = engine;
    platform.model.url = kUrl;
    platform.model.sha256 = sha256_of(http->body);
    platform.hardware_threads = 4;
  }
  ~Rig() { dictation.reset(); }

  std::string sha256_of(const std::string& bytes) {
    const fs::path file = dir.path() / "digest-input";
    std::ofstream(file, std::ios::binary) << bytes;
    std::string digest = file_sha256(file);
    fs::remove(file);
    return digest;
  }

  void put_model(const std::string& bytes) {
    fs::create_directories(dir.path() / "models");
    std::ofstream(model_path(dir.path()), std::ios::binary) << bytes;
  }

  void run() { dictation = std::make_unique<Dictation>(app, dir.path(), platform); }

  void request(const std::string& action) { app.voice->request(action); }

  // "voice" events as "phase progress ['text'] [sN]".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : shell.events_to("compose")) {
      if (e.name != "voice") continue;
      auto j = nlohmann::json::parse(e.json);
      std::string line = j["phase"].get<std::string>() + " " + std::to_string(j["progress"].get<int>());
      if (!j["text"].get<std::string>().empty()) line += " '" + j["text"].get<std::string>() + "'";
      if (j["session"].get<uint64_t>() != 0) line += " s" + std::to_string(j["session"].get<uint64_t>());
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> waves() {
    std::vector<std::string> out;
    for (const auto& e : shell.events_to("compose"))
      if (e.name == "voice-wave") out.push_back(e.json);
    return out;
  }

  // Waits until an event starting with `line` was sent `count` times.
  bool await(const std::string& line, std::size_t count = 1) {
    return eventually([&] {
      std::size_t n = 0;
      for (const auto& e : events()) n += e.rfind(line, 0) == 0;
      return n >= count;
    });
  }

  bool await_wave(std::size_t count = 1) {
    return eventually([&] { return waves().size() >= count; });
  }

  void speak(std::size_t samples, float level = 0.5f) { ASSERT_TRUE(audio->feed(std::vector<float>(samples, level))); }

  // Holds the worker at its next event while `during` runs.
  void while_held(const std::function<void()>& cause, const std::function<void()>& during) {
    at_emit.arm();
    cause();
    ASSERT_TRUE(at_emit.wait_held());
    during();
    at_emit.open();
  }

  bool temp_files_left() {
    if (!fs::exists(dir.path() / "models")) return false;
    for (const auto& entry : fs::directory_iterator(dir.path() / "models"))
      if (entry.path().filename().string().rfind(".tmp", 0) == 0) return true;
    return false;
  }
};

}  // namespace velmora::voice::fakes
