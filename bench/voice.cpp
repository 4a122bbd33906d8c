// Dictation benchmark: transcription time per audio second of a 5 s clip with
// the tiny random-weights model (whisper.cpp itself, no model download), and
// the worker's own latency from a stop to its "done" event with an engine that
// answers at once.
//
//   bench_voice               10 transcriptions, 200 stops
//   bench_voice --short       2 transcriptions, 20 stops (for the test run)
//   bench_voice --threads N   report as if the machine had N logical processors
//                             (whisper.cpp's threads spin: a busy shared machine
//                             slows every run with more threads than free cores)
//   bench_voice --clip-ms M --runs R --no-stops
//                             R transcriptions of an M ms clip, and no stops
//                             (bench/voice_threads.sh compares thread counts)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include "shell/fake/fake_shell.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_whisper_model.hpp"
#include "voice/fakes.hpp"
#include "voice/voice.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void transcription(int runs, unsigned hardware, int clip_ms) {
  testing::TempDir dir;
  const auto path = dir.path() / "ggml-base.bin";
  testing::write_tiny_whisper_model(path);
  auto engine = voice::whisper_engine();
  auto model = voice::load_model(*engine, path);
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> clip(static_cast<std::size_t>(clip_ms) * 16);
  for (std::size_t i = 0; i < clip.size(); ++i)
    clip[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f) * std::sin(static_cast<float>(i) * 0.0005f) + noise(rng);
  voice::transcribe(*engine, *model, clip, "de", hardware);  // warm-up
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    voice::transcribe(*engine, *model, clip, "de", hardware);
    times.push_back(ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double seconds = clip_ms / 1000.0;
  std::printf("transcribe %.1f s clip (tiny model, %u threads): median %.1f ms, %.1f ms per audio second, max %.1f ms\n",
              seconds, voice::build_params(clip.size(), "de", hardware).n_threads, median, median / seconds,
              times.back());
}

// The fake shell, telling when "done" went out.
class Shell : public shell::fake::FakeShell {
 public:
  void emit(std::string_view label, std::string_view name, const std::string& json) override {
    FakeShell::emit(label, name, json);
    if (name != "voice" || json.find("\"phase\":\"done\"") == std::string::npos) return;
    std::lock_guard lock(m_);
    ++done_;
    cv_.notify_all();
  }
  void await_done(int count) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int done_ = 0;
};

void stop_to_done(int runs) {
  testing::TempDir dir;
  store::Options options;
  options.system_language = [] { return std::string("de_CH"); };
  auto store = store::open_at(dir.path(), options);
  Shell shell;
  main::App app;
  app.shell = &shell;
  app.store = store.get();
  auto audio = std::make_shared<voice::fakes::FakeAudioHost>();
  auto http = std::make_shared<voice::fakes::FakeHttp>();
  http->body = std::string(100'000, 'm');
  voice::Platform platform;
  platform.audio = audio;
  platform.http = http;
  platform.engine = std::make_shared<voice::fakes::FakeEngine>();
  platform.model.sha256 = [&] {
    std::ofstream(dir.path() / "m", std::ios::binary) << http->body;
    return voice::file_sha256(dir.path() / "m");
  }();
  voice::Dictation dictation(app, dir.path(), platform);

  const std::vector<float> second(16'000, 0.25f);
  std::vector<double> times;
  for (int i = 1; i <= runs; ++i) {
    app.voice->request("start");
    while (!audio->stream_open()) std::this_thread::yield();
    audio->feed(second);
    const auto start = Clock::now();
    app.voice->request("stop");
    shell.await_done(i);
    times.push_back(ms(Clock::now() - start) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("stop to \"done\" (1 s recorded, instant engine): median %.0f us, p90 %.0f us, max %.0f us\n",
              times[times.size() / 2], times[times.size() * 9 / 10], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool short_run = false;
  bool stops = true;
  int runs = 0;
  int clip_ms = 5000;
  unsigned hardware = std::thread::hardware_concurrency();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) short_run = true;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) hardware = static_cast<unsigned>(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--clip-ms") == 0 && i + 1 < argc) clip_ms = std::max(100, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--no-stops") == 0) stops = false;
  }
  transcription(runs > 0 ? runs : short_run ? 2 : 10, hardware, clip_ms);
  if (stops) stop_to_done(short_run ? 20 : 200);
  return 0;
}
