#pragma once
// Transcription: 16 kHz mono samples to text with whisper.cpp, in the
// language of the user interface. whisper.cpp sits behind Engine (the real
// one over our Rust adapter, a fake in tests); the parameters, the audio
// context rule and the joining of segments are made here.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::voice {

// A loaded model; only the dictation worker uses it.
class Model {
 public:
  virtual ~Model() = default;
};

struct ContextParams {
  bool use_gpu = false;
  bool flash_attn = false;
  int gpu_device = 0;
  bool dtw_token_timestamps = false;
};

// Laid over whisper.cpp's defaults for greedy sampling.
struct TranscribeParams {
  int n_threads = 2;
  int best_of = 1;
  std::string language;
  bool detect_language = false;
  bool no_context = true;
  bool no_timestamps = true;
  bool print_progress = false;
  bool print_realtime = false;
  bool print_timestamps = false;
  bool suppress_blank = true;
  int audio_ctx = 0;  // 0: the model's full audio context
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Failure: util::Failure with the library's message.
  virtual std::shared_ptr<Model> load(const std::filesystem::path& path, const ContextParams& params) = 0;
  // Runs one transcription in a state of its own; the segment texts as the
  // library gives them (bytes). Failure: util::Failure with the library's message.
  virtual std::vector<std::string> transcribe(Model& model, const TranscribeParams& params,
                                              const std::vector<float>& samples) = 0;
};

// whisper.cpp through the adapter crate in voice/engine.
std::shared_ptr<Engine> whisper_engine();

ContextParams context_params();

// Clips up to 12 s get a reduced audio context, rounded up to a multiple of
// 64 frames with a floor of 256; longer ones the model's own (0).
int audio_ctx_for(std::size_t samples);

// `hardware_threads` as std::thread::hardware_concurrency() reports it.
TranscribeParams build_params(std::size_t samples, const std::string& locale, unsigned hardware_threads);

// Each segment made valid UTF-8 and trimmed of Unicode white space, joined
// with one blank; empty pieces are kept, the result is not trimmed again.
std::string join_segments(const std::vector<std::string>& segments);

std::string transcribe(Engine& engine, Model& model, const std::vector<float>& samples, const std::string& locale,
                       unsigned hardware_threads);

}  // namespace velmora::voice
