/* whisper.cpp as velmora uses it: load a model, run one transcription in a
 * state of its own, hand back the segment texts. Built from the Rust crate in
 * this folder (a static library); every failure comes back as the library's
 * own text. */
#ifndef VELMORA_VOICE_ENGINE_H
#define VELMORA_VOICE_ENGINE_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct velmora_whisper velmora_whisper; /* a loaded model */

typedef struct velmora_whisper_context_params {
  bool use_gpu;
  bool flash_attn;
  int gpu_device;
  bool dtw_token_timestamps;
} velmora_whisper_context_params;

/* Laid over whisper.cpp's defaults for greedy sampling. */
typedef struct velmora_whisper_params {
  int n_threads;
  int best_of;
  const char* language; /* must outlive the call */
  bool detect_language;
  bool no_context;
  bool no_timestamps;
  bool print_progress;
  bool print_realtime;
  bool print_timestamps;
  bool suppress_blank;
  int audio_ctx; /* 0: the model's own */
} velmora_whisper_params;

/* Receives one segment's text as whisper.cpp gives it (bytes, not always
 * valid UTF-8). */
typedef void (*velmora_whisper_segment_fn)(void* user, const char* bytes, size_t length);

/* NULL on failure; the failure text is written to `error` (NUL-terminated,
 * cut to `error_size`). */
velmora_whisper* velmora_whisper_load(const char* path, const velmora_whisper_context_params* params, char* error,
                                      size_t error_size);

void velmora_whisper_free(velmora_whisper* model);

/* Creates a state, runs the full transcription on `samples` (16 kHz mono),
 * hands every segment to `on_segment` in order and frees the state. 0 on
 * success; otherwise non-zero with the failure text in `error`. */
int velmora_whisper_transcribe(velmora_whisper* model, const velmora_whisper_params* params, const float* samples,
                               size_t count, velmora_whisper_segment_fn on_segment, void* user, char* error,
                               size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
