// The dictation worker with a fake microphone, download and engine: the
// events it sends to the compose window, in order, for each script.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "rig.hpp"

namespace velmora::voice {
namespace {

namespace fs = std::filesystem;
using fakes::eventually;
using fakes::kUrl;
using fakes::Rig;

// Speech until the first level pairs reach the page, then the worker held at
// its next wave while `during` runs.
void hold_while_recording(Rig& rig, const std::function<void()>& during) {
  // Waiting for the first wave means the stream is already delivering levels, so the next 1,000
  // samples are certain to produce another wave, where the worker is held.
  rig.speak(8'000);
  ASSERT_TRUE(rig.await_wave());
  rig.while_held([&] { rig.speak(1'000); }, during);
}

// Half a second of speech, stopped, and `action` asked for while whisper.cpp runs.
void while_transcribing(Rig& rig, const char* action) {
  // Armed before the start, so the engine stops inside its first transcription. That makes
  // `action` arrive while whisper.cpp is busy; opening the gate then lets the run finish.
  rig.engine->in_transcription.arm();
  rig.request("start");
  ASSERT_TRUE(rig.await("recording"));
  rig.speak(8'000);
  rig.request("stop");
  ASSERT_TRUE(rig.engine->in_transcription.wait_held());
  rig.request(action);
  rig.engine->in_transcription.open();
}

// model_on_disk decides whether the verified model file is written before the worker starts.
// `events` is the exact list expected. `check` is optional and runs after the list matched.
struct Script {
  const char* name;
  bool model_on_disk;
  std::function<void(Rig&)> run;
  std::vector<std::string> events;
  std::function<void(Rig&)> check = nullptr;
};

// Makes gtest print only the script's name when a parameter is shown in a failure.
void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

// The download progress for the rig's 200,000-byte model, which arrives in four blocks, framed by
// 0 at the start and 100 once the file is in place.
const std::vector<std::string> kDownload = {"loading 0", "loading 32", "loading 65", "loading 98", "loading 99",
                                            "loading 100"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class WorkerScripts : public ::testing::TestWithParam<Script> {};

// First waits until at least the expected number of events arrived. The 100 ms pause then lets any
// extra trailing event show up before the exact comparison.
TEST_P(WorkerScripts, SendTheirEventsInOrder) {
  const Script& script = GetParam();
  Rig rig;
  if (script.model_on_disk) rig.put_model(rig.http->body);
  rig.run();
  script.run(rig);
  ASSERT_TRUE(eventually([&] { return rig.events().size() >= script.events.size(); })) << ::testing::PrintToString(rig.events());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing more follows
  EXPECT_EQ(rig.events(), script.events);
  if (script.check) script.check(rig);
  EXPECT_FALSE(rig.temp_files_left());
}

// With the model on disk, "loading" goes straight from 0 to 100 because the file is only checked,
// not fetched. Only "recording" events carry a session number.
const Script kScripts[] = {
    {"FirstDictationFetchesTheModelRecordsAndTranscribes", false,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       rig.speak(8'000);  // 0.5 s
       ASSERT_TRUE(rig.await_wave());
       rig.request("stop");
     },
     kDownload + std::vector<std::string>{"recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'"},
     [](Rig& rig) {
       // The model was fetched once from the rig's URL and stored byte for byte.
       EXPECT_EQ(rig.http->urls(), std::vector<std::string>{kUrl});
       std::ifstream in(model_path(rig.dir.path()), std::ios::binary);
       EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), rig.http->body);
       auto runs = rig.engine->runs();
       ASSERT_EQ(runs.size(), 1u);
       // 0.5 s padded with silence to 1.1 s
       ASSERT_EQ(runs[0].samples.size(), 17'600u);
       EXPECT_EQ(runs[0].samples[7'999], 0.5f);
       EXPECT_EQ(runs[0].samples[8'000], 0.0f);
       // "de" comes from the store's system language de_CH; four threads match the rig's
       // hardware_threads.
       EXPECT_EQ(runs[0].params.language, "de");
       EXPECT_EQ(runs[0].params.audio_ctx, 256);
       EXPECT_EQ(runs[0].params.n_threads, 4);
       const ContextParams cp = rig.engine->context();
       EXPECT_FALSE(cp.use_gpu || cp.flash_attn || cp.dtw_token_timestamps);
       EXPECT_EQ(cp.gpu_device, 0);
       // 0.5 is 16383 after scaling; every pair of the session says so
       EXPECT_EQ(rig.waves().front().rfind("{\"session\":1,\"pairs\":[[16383,16383]", 0), 0u) << rig.waves().front();
       EXPECT_FALSE(rig.audio->stream_open());
     }},
    {"ASecondStartWhileActiveSendsNothing", true,
     [](Rig& rig) {
       rig.request("start");
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       rig.request("stop");
     },
     {"loading 0", "loading 100", "recording 100 s1", "idle 0"},
     [](Rig& rig) {
       // One stream proves the second start was dropped. No fetched URL proves the file on disk
       // was accepted.
       EXPECT_EQ(rig.audio->streams_built(), 1);
       EXPECT_TRUE(rig.http->urls().empty());
     }},
    {"StopWithNothingRecording", true, [](Rig& rig) { rig.request("stop"); }, {"idle 0"}},
    {"StopBeforeTheDownloadEndsItWithItsSentence", false,
     [](Rig& rig) { rig.while_held([&] { rig.request("start"); }, [&] { rig.request("stop"); }); },
     {"loading 0", "idle 0 'Download abgebrochen.'", "idle 0"},
     [](Rig& rig) { EXPECT_FALSE(fs::exists(model_path(rig.dir.path()))); }},
    {"StopWhileAProvenFileIsCheckedKeepsTheFile", true,
     [](Rig& rig) { rig.while_held([&] { rig.request("start"); }, [&] { rig.request("stop"); }); },
     {"loading 0", "idle 0 'Aufnahme abgebrochen.'", "idle 0"},
     [](Rig& rig) {
       EXPECT_TRUE(fs::exists(model_path(rig.dir.path())));
       EXPECT_EQ(rig.engine->loads(), 0);
     }},
    {"CancelBeforeTheModelStepSaysOnlyIdle", true,
     [](Rig& rig) { rig.while_held([&] { rig.request("start"); }, [&] { rig.request("cancel"); }); },
     {"loading 0", "idle 0"}, [](Rig& rig) { EXPECT_EQ(rig.audio->streams_built(), 0); }},
    {"StopDuringTheDownload", false,
     [](Rig& rig) {
       // Held after the first block, so the stop lands mid-download and the partial file must be
       // gone afterwards.
       rig.http->after_first_block.arm();
       rig.request("start");
       ASSERT_TRUE(rig.http->after_first_block.wait_held());
       rig.request("stop");
       rig.http->after_first_block.open();
     },
     // the block under way when the stop came is still written and reported
     {"loading 0", "loading 32", "loading 65", "idle 0 'Download abgebrochen.'", "idle 0"},
     [](Rig& rig) { EXPECT_FALSE(fs::exists(model_path(rig.dir.path()))); }},
    {"CancelDuringTheDownload", false,
     [](Rig& rig) {
       // Same timing as the stop above, but the cancel ends the download without a sentence, and
       // no microphone stream follows.
       rig.http->after_first_block.arm();
       rig.request("start");
       ASSERT_TRUE(rig.http->after_first_block.wait_held());
       rig.request("cancel");
       rig.http->after_first_block.open();
     },
     {"loading 0", "loading 32", "loading 65", "idle 0"},
     [](Rig& rig) {
       EXPECT_FALSE(fs::exists(model_path(rig.dir.path())));
       EXPECT_EQ(rig.audio->streams_built(), 0);
     }},
    {"CancelWhileRecordingDropsTheAudio", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       rig.speak(8'000);
       rig.request("cancel");
     },
     {"loading 0", "loading 100", "recording 100 s1", "idle 0"},
     [](Rig& rig) {
       // No engine run proves the recorded audio was discarded; the stream closes asynchronously,
       // hence the wait.
       EXPECT_TRUE(rig.engine->runs().empty());
       EXPECT_TRUE(eventually([&] { return !rig.audio->stream_open(); }));
     }},
    {"StopDuringTheTranscriptionStillGetsTheText", true,
     [](Rig& rig) { while_transcribing(rig, "stop"); },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'", "idle 0"}},
    {"CancelDuringTheTranscriptionDropsTheText", true,
     [](Rig& rig) { while_transcribing(rig, "cancel"); },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "idle 0"}},
    {"StartDuringTheTranscriptionDropsTheTextAndRecordsAgain", true,
     [](Rig& rig) { while_transcribing(rig, "start"); },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "loading 0", "recording 100 s2"},
     [](Rig& rig) { EXPECT_EQ(rig.engine->loads(), 1); }},
    {"AStopOvertakenByANewStartDropsTheFirstRecording", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       // The stop and the new start both reach the worker while it is held at a wave. The first
       // recording is then never transcribed, and a second stream is built.
       hold_while_recording(rig, [&] {
         rig.request("stop");
         rig.request("start");
       });
     },
     {"loading 0", "loading 100", "recording 100 s1", "loading 0", "recording 100 s2"},
     [](Rig& rig) {
       EXPECT_TRUE(rig.engine->runs().empty());
       EXPECT_EQ(rig.audio->streams_built(), 2);
     }},
    {"ALostMicrophoneEndsTheRecording", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       ASSERT_TRUE(rig.audio->lose());
     },
     {"loading 0", "loading 100", "recording 100 s1", "error 0 'Die Verbindung zum Mikrofon wurde unterbrochen.'"},
     [](Rig& rig) { EXPECT_TRUE(eventually([&] { return !rig.audio->stream_open(); })); }},
    {"AStreamErrorAfterTheStopOfItsSessionIsStillAnError", true,
     [](Rig& rig) {
       // The lost microphone comes after the stop, so session 1 is still transcribed to "done" and
       // the error follows it.
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       hold_while_recording(rig, [&] {
         rig.request("stop");
         ASSERT_TRUE(rig.audio->lose());
       });
     },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'",
      "error 0 'Die Verbindung zum Mikrofon wurde unterbrochen.'"}},
    {"TheRecordingLimitIsTranscribedLikeAStop", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       // 600 feeds of 16,000 samples reach kRecordingLimit, which ends the recording as a stop
       // would. Such a long clip gets audio_ctx 0, not a reduced context.
       for (int i = 0; i < 600; ++i) rig.speak(16'000);
       rig.audio->feed(std::vector<float>(16'000, 0.5f));  // past the limit: dropped, no second message
     },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'"},
     [](Rig& rig) {
       auto runs = rig.engine->runs();
       ASSERT_EQ(runs.size(), 1u);
       EXPECT_EQ(runs[0].samples.size(), kRecordingLimit);
       EXPECT_EQ(runs[0].params.audio_ctx, 0);
     }},
    {"ALimitAfterTheStopSaysIdle", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       // The limit is reached after the stop was already queued, so its transcription is followed
       // by idle rather than a second run.
       hold_while_recording(rig, [&] {
         rig.request("stop");
         for (int i = 0; i < 600; ++i) rig.speak(16'000);
       });
     },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'", "idle 0"}},
    {"TheLanguageIsTheOneInEffectAtTheStart", true,
     [](Rig& rig) {
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       // The setting changes after the start; the run still uses the language read when recording
       // began.
       store::set_setting(*rig.store, "language", 3);  // "fr"
       rig.speak(8'000);
       rig.request("stop");
     },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100", "done 100 'Hallo Welt'"},
     [](Rig& rig) { EXPECT_EQ(rig.engine->runs().at(0).params.language, "de"); }},
    {"NoMicrophone", true,
     [](Rig& rig) {
       // The model loads before the microphone is tried, so "loading 100" precedes the error.
       rig.audio->no_device = true;
       rig.request("start");
     },
     {"loading 0", "loading 100", "error 0 'Kein Mikrofon verfügbar.'"},
     [](Rig& rig) {
       // the model stays loaded: the next start does not load it again
       rig.audio->no_device = false;
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       EXPECT_EQ(rig.engine->loads(), 1);
     }},
    {"AFileThatIsNoModel", true,
     [](Rig& rig) {
       // The engine's load message reaches the page unchanged, and no stream is built after a
       // failed load.
       rig.engine->load_failure = "whisper_model_load: invalid model data (bad magic)";
       rig.request("start");
     },
     {"loading 0", "loading 100", "error 0 'whisper_model_load: invalid model data (bad magic)'"},
     [](Rig& rig) { EXPECT_EQ(rig.audio->streams_built(), 0); }},
    {"ADownloadThatFails", false,
     [](Rig& rig) {
       rig.http->failure = "Could not resolve host: models.test";
       rig.request("start");
     },
     {"loading 0", "error 0 'Could not resolve host: models.test'"}},
    {"ATranscriptionThatFailsKeepsTheModel", true,
     [](Rig& rig) {
       // A failed transcription leaves the model loaded: released() stays at zero.
       rig.engine->transcribe_failure = "whisper_full_with_state: failed to encode";
       rig.request("start");
       ASSERT_TRUE(rig.await("recording"));
       rig.speak(8'000);
       rig.request("stop");
     },
     {"loading 0", "loading 100", "recording 100 s1", "transcribing 100",
      "error 0 'whisper_full_with_state: failed to encode'"},
     [](Rig& rig) { EXPECT_EQ(rig.engine->released(), 0); }},
};

// The script's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Dictation, WorkerScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// After the idle time the model is released; the next start hashes the file
// again, so a file changed meanwhile is fetched anew.
TEST(DictationWorker, AnIdleModelIsReleasedAndTheFileProvenAgainAtTheNextStart) {
  // With a 100 ms idle time the model is released after the first "done". One flipped bit then
  // fails the hash at the next start, which brings the full download progress, a second load and
  // the only fetch, since the first start used the file on disk.
  Rig rig;
  rig.platform.model_idle = std::chrono::milliseconds(100);
  rig.put_model(rig.http->body);
  rig.run();
  rig.request("start");
  ASSERT_TRUE(rig.await("recording"));
  rig.speak(8'000);
  rig.request("stop");
  ASSERT_TRUE(rig.await("done"));
  ASSERT_TRUE(eventually([&] { return rig.engine->released() == 1; }));
  std::string changed = rig.http->body;
  changed[1234] ^= 1;
  rig.put_model(changed);

  rig.request("start");
  ASSERT_TRUE(rig.await("recording", 2));
  EXPECT_EQ(rig.events(), (std::vector<std::string>{"loading 0", "loading 100", "recording 100 s1", "transcribing 100",
                                                    "done 100 'Hallo Welt'"} +
                           kDownload + std::vector<std::string>{"recording 100 s2"}));
  EXPECT_EQ(rig.engine->loads(), 2);
  EXPECT_EQ(rig.http->urls().size(), 1u);
}

// A download killed or stalled at exit leaves its temporary file; the next
// worker removes it, but nothing a download running now may still write.
TEST(DictationWorker, RemovesWhatInterruptedDownloadsLeftAtItsStart) {
  Rig rig;
  const fs::path models = rig.dir.path() / "models";
  fs::create_directories(models);
  const auto now = fs::file_time_type::clock::now();
  // Each kept entry differs from the removed ones in one point: it is too young (1 minute), a
  // symlink, has five rather than six characters after ".tmp", contains dashes, or lacks the
  // prefix.
  struct Entry {
    std::string name;
    std::chrono::minutes age;
    bool link;
    bool stays;
  };
  const Entry entries[] = {
      {".tmpAb12Cd", std::chrono::minutes(60 * 24), false, false},
      {".tmpZz99zz", std::chrono::minutes(20), false, false},
      {".tmpNow123", std::chrono::minutes(1), false, true},  // may be another copy's download
      {".tmpLink12", std::chrono::minutes(60), true, true},
      {".tmpshort", std::chrono::minutes(60), false, true},
      {".tmp-bad-1", std::chrono::minutes(60), false, true},
      {"ggml-base.bin", std::chrono::minutes(60), false, true},
  };
  const fs::path target = rig.dir.path() / "kept";
  std::ofstream(target) << "x";
  for (const auto& e : entries) {
    if (e.link) {
      fs::create_symlink(target, models / e.name);
    } else {
      std::ofstream(models / e.name) << std::string(1000, 'x');
      fs::last_write_time(models / e.name, now - e.age);
    }
  }
  rig.run();
  // The cleanup runs on the worker after run() returns, hence the waits. symlink_status checks the
  // link itself, and the target file must survive.
  ASSERT_TRUE(eventually([&] { return !fs::exists(models / ".tmpAb12Cd"); }));
  ASSERT_TRUE(eventually([&] { return !fs::exists(models / ".tmpZz99zz"); }));
  for (const auto& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(models / e.name)), e.stays) << e.name;
  EXPECT_TRUE(fs::exists(target));
}

// The input rules before whisper.cpp: too little or silent audio ends in
// "idle"; shorter clips are padded to 1.1 s; the audio context follows length.
TEST(DictationWorker, InputRulesAndTheAudioContext) {
  // Silence is judged by the loudest sample, since all others sit at half the level. 1,599 samples
  // are too few and 1,600 the least accepted. Clips under 17,600 are padded to it. audio_ctx grows
  // with length (256, 384, 576, 704) and becomes 0 one sample past 192,000.
  struct Row {
    std::size_t samples;
    float level;
    bool transcribed;
    std::size_t given;
    int audio_ctx;
  };
  const Row rows[] = {
      {1'599, 0.5f, false, 0, 0},      {1'600, 0.5f, true, 17'600, 256},  {20'000, 0.0009f, false, 0, 0},
      {17'600, 0.5f, true, 17'600, 256}, {96'000, 0.5f, true, 96'000, 384}, {160'000, 0.5f, true, 160'000, 576},
      {192'000, 0.5f, true, 192'000, 704}, {192'001, 0.5f, true, 192'001, 0},
  };
  Rig rig;
  rig.put_model(rig.http->body);
  rig.run();
  // The counters are cumulative because await counts every matching event since the worker
  // started, across all rows.
  std::size_t starts = 0, idles = 0, runs = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.samples);
    rig.request("start");
    ASSERT_TRUE(rig.await("recording", ++starts));
    std::vector<float> samples(row.samples, row.level / 2);
    samples[row.samples / 2] = row.level;  // one loud sample is enough
    ASSERT_TRUE(rig.audio->feed(samples));
    rig.request("stop");
    if (!row.transcribed) {
      ASSERT_TRUE(rig.await("idle", ++idles));
      EXPECT_EQ(rig.engine->runs().size(), runs);
      continue;
    }
    ASSERT_TRUE(rig.await("done", ++runs));
    const auto run = rig.engine->runs().back();
    EXPECT_EQ(run.samples.size(), row.given);
    EXPECT_EQ(run.params.audio_ctx, row.audio_ctx);
  }
}

// Destroying the worker while it records closes the stream, releases the loaded model once and
// removes its registration from the app.
TEST(DictationWorker, ShutdownClosesTheMicrophone) {
  Rig rig;
  rig.put_model(rig.http->body);
  rig.run();
  rig.request("start");
  ASSERT_TRUE(rig.await("recording"));
  rig.dictation.reset();
  EXPECT_FALSE(rig.audio->stream_open());
  EXPECT_EQ(rig.engine->released(), 1);
  EXPECT_EQ(rig.app.voice, nullptr);
}

}  // namespace
}  // namespace velmora::voice
