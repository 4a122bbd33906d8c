// Capture through a real PulseAudio daemon that the test starts on a private
// runtime folder, with a pipe source fed with speech made by espeak-ng.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rig.hpp"
#include "util/failure.hpp"
#include "voice/capture.hpp"

#if defined(__SANITIZE_THREAD__)
// libpulse is not instrumented: a mutex it makes on its loop thread reaches
// the caller through code ThreadSanitizer cannot see. Only that report is left
// out; our side of the callbacks is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:pa_mutex_lock\n";
}
#endif

namespace velmora::voice {
namespace {

namespace fs = std::filesystem;
using fakes::eventually;

// Threads of libpulse's main loop in this process.
int pulse_threads() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "threaded-ml";
  }
  return n;
}

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// The daemon and the client of this process meet in a runtime folder of their own.
class PulseTest : public ::testing::Test {
 protected:
  testing::TempDir home{"velmora-pulse"};

  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    unsetenv("PULSE_SERVER");
  }

  void TearDown() override {
    std::ifstream pid_file(home.path() / "pulse" / "pid");
    pid_t pid = 0;
    if (pid_file >> pid && pid > 0) {
      kill(pid, SIGTERM);
      eventually([&] { return kill(pid, 0) != 0; });
    }
  }

  // A daemon whose default source is a pipe at `fifo` (22,050 Hz mono s16le).
  fs::path start_daemon() {
    run("pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix -L module-null-sink");
    const fs::path fifo = home.path() / "voice.fifo";
    run("pactl load-module module-pipe-source source_name=voice file=" + fifo.string() +
        " format=s16le rate=22050 channels=1");
    run("pactl set-default-source voice");
    return fifo;
  }

  // Speech as raw 22,050 Hz mono s16le.
  std::string speech() {
    const fs::path wav = home.path() / "speech.wav", raw = home.path() / "speech.raw";
    run("espeak-ng -v de -w " + wav.string() + " 'Guten Tag, dies ist ein kurzes Diktat.'");
    run("sox " + wav.string() + " -t raw -r 22050 -e signed -b 16 -c 1 " + raw.string());
    std::ifstream in(raw, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PulseTest, RecordsTheDefaultSourceAt16kHzWithItsLevel) {
  const fs::path fifo = start_daemon();
  const std::string pcm = speech();
  const std::size_t frames = pcm.size() / 2;
  int16_t peak = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    int16_t v;
    std::memcpy(&v, pcm.data() + 2 * i, 2);
    peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
  }
  ASSERT_GT(peak, 3'000);

  {
    auto channel = std::make_shared<VoiceChannel>();
    Recording recording = open_capture(*pulse_audio_host(), channel, 1);
    EXPECT_EQ(pulse_threads(), 1);
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, pcm.data(), pcm.size()), static_cast<ssize_t>(pcm.size()));
      ::close(fd);
    });
    // every input frame arrives, and 22,050 Hz become 16,000
    const std::size_t expected = frames * 16'000 / 22'050;
    auto recorded = [&] {
      std::lock_guard lock(recording.state->mutex);
      return recording.state->samples.size();
    };
    EXPECT_TRUE(eventually([&] { return recorded() >= expected; })) << recorded() << " of " << expected;
    writer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recording.stream.reset();

    std::lock_guard lock(recording.state->mutex);
    const auto& samples = recording.state->samples;
    EXPECT_EQ(samples.size(), expected);
    const auto pairs = recording.state->meter.take();
    EXPECT_EQ(pairs.size(), std::min<std::size_t>(LevelMeter::ring_size, samples.size() / LevelMeter::block));
    // the meter shows the speech: its loudest pair near the recording's own peak
    float loudest = 0;
    for (std::size_t i = samples.size() - pairs.size() * LevelMeter::block; i < samples.size(); ++i)
      loudest = std::max(loudest, std::fabs(samples[i]));
    int meter_peak = 0;
    for (const LevelPair& p : pairs) meter_peak = std::max({meter_peak, std::abs(int(p.min)), std::abs(int(p.max))});
    EXPECT_NEAR(meter_peak, loudest * 32767, 2);
    float overall = 0;
    for (float x : samples) overall = std::max(overall, std::fabs(x));
    EXPECT_GT(overall * 32768, peak * 0.5f);
    EXPECT_LE(overall * 32768, peak + 1);
  }
  EXPECT_EQ(pulse_threads(), 0);  // closing the stream ended the loop thread
}

// Machines where dictation finds no microphone: it says so and leaves no
// capture thread, and never starts a sound server of its own.
struct NoMicrophone {
  const char* name;
  std::vector<std::string> setup;  // run before the worker starts
};

const NoMicrophone kNoMicrophone[] = {
    // No capture device: the default source is the monitor of the speakers,
    // which would put what other programs play into the note.
    {"ASpeakerMonitor",
     {"pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix -L module-null-sink",
      "pactl set-default-source null.monitor"}},
    {"NoSoundServer", {}},
};

class PulseWithoutMicrophone : public PulseTest, public ::testing::WithParamInterface<NoMicrophone> {};

TEST_P(PulseWithoutMicrophone, DictationSaysThereIsNoMicrophoneAndLeavesNothingRunning) {
  for (const std::string& command : GetParam().setup) run(command);
  fakes::Rig rig;
  rig.platform.audio = pulse_audio_host();
  rig.put_model(rig.http->body);
  rig.run();
  rig.request("start");
  ASSERT_TRUE(rig.await("error"));
  EXPECT_EQ(rig.events(), (std::vector<std::string>{"loading 0", "loading 100", "error 0 'Kein Mikrofon verfügbar.'"}));
  EXPECT_EQ(pulse_threads(), 0);
  // Only a daemon the test started is running.
  EXPECT_EQ(fs::exists(home.path() / "pulse" / "pid"), !GetParam().setup.empty());
}

INSTANTIATE_TEST_SUITE_P(Capture, PulseWithoutMicrophone, ::testing::ValuesIn(kNoMicrophone),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::voice
