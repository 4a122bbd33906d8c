// Engine over whisper.cpp, reached through the C interface of our Rust
// adapter crate (voice/engine).
#include <engine.h>

#include <new>

#include "util/failure.hpp"
#include "voice/transcribe.hpp"

namespace velmora::voice {
namespace {

// Owns the adapter handle returned by velmora_whisper_load and frees it when the last shared_ptr
// lets go; copying is deleted so the handle is never freed twice.
class WhisperModel : public Model {
 public:
  explicit WhisperModel(velmora_whisper* ctx) : ctx_(ctx) {}
  ~WhisperModel() override { velmora_whisper_free(ctx_); }
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;
  velmora_whisper* get() const { return ctx_; }

 private:
  velmora_whisper* ctx_;
};

// Collects the segment texts of one transcription; out_of_memory records an allocation failure
// that the callback cannot throw back through the C interface.
struct Segments {
  std::vector<std::string> texts;
  bool out_of_memory = false;
};

// Called by the adapter once per segment with a byte span that need not end in a zero. Because the
// function is noexcept, an exception leaving it would terminate the program, so a failed append is
// only flagged and becomes std::bad_alloc after velmora_whisper_transcribe returns.
void on_segment(void* user, const char* bytes, size_t length) noexcept {
  auto& segments = *static_cast<Segments*>(user);
  try {
    segments.texts.emplace_back(bytes, length);
  } catch (...) {
    segments.out_of_memory = true;
  }
}

class WhisperEngine : public Engine {
 public:
  std::shared_ptr<Model> load(const std::filesystem::path& path, const ContextParams& params) override {
    const velmora_whisper_context_params cp{params.use_gpu, params.flash_attn, params.gpu_device,
                                            params.dtw_token_timestamps};
    // The adapter writes its failure message into this zeroed buffer, capped at its size; the text
    // becomes the Failure's message.
    char error[512] = {};
    velmora_whisper* ctx = velmora_whisper_load(path.c_str(), &cp, error, sizeof error);
    if (!ctx) throw util::Failure(error);
    return std::make_shared<WhisperModel>(ctx);
  }

  // The static_cast requires that `model` came from this engine's load; any other Model subclass
  // here is undefined behaviour.
  std::vector<std::string> transcribe(Model& model, const TranscribeParams& p,
                                      const std::vector<float>& samples) override {
    const velmora_whisper_params wp{p.n_threads,      p.best_of,        p.language.c_str(), p.detect_language,
                                    p.no_context,     p.no_timestamps,  p.print_progress,   p.print_realtime,
                                    p.print_timestamps, p.suppress_blank, p.audio_ctx};
    Segments segments;
    char error[512] = {};
    const int rc = velmora_whisper_transcribe(static_cast<WhisperModel&>(model).get(), &wp, samples.data(),
                                              samples.size(), on_segment, &segments, error, sizeof error);
    // A nonzero return code is reported before a flagged allocation failure, and the texts are
    // returned only when both checks pass.
    if (rc != 0) throw util::Failure(error);
    if (segments.out_of_memory) throw std::bad_alloc();
    return std::move(segments.texts);
  }
};

}  // namespace

std::shared_ptr<Engine> whisper_engine() { return std::make_shared<WhisperEngine>(); }

}  // namespace velmora::voice
