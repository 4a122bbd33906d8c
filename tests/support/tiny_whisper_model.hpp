#pragma once
// Writes a whisper.cpp model in the library's own file format (ggml, F16
// weights as the published models have) with tiny dimensions and random
// weights: it loads and runs the whole transcription path in a blink, and
// says nothing sensible.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velmora::testing {

// IEEE half precision of a small float (no infinities or NaN needed here).
inline uint16_t to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, sizeof x);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  if (exponent <= 0) return static_cast<uint16_t>(sign);  // tiny values flush to zero
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | ((x >> 13) & 0x3FFu));
}

inline void write_tiny_whisper_model(const std::filesystem::path& path, uint32_t seed = 7) {
  constexpr int32_t n_vocab = 51865;  // multilingual: the language is set, not detected
  // A short text context keeps each decoding pass to a few dozen tokens.
  constexpr int32_t n_audio_ctx = 1500, n_text_ctx = 64, n_state = 16, n_head = 2, n_layer = 1, n_mels = 80;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto put = [&](int32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> weight(-0.2f, 0.2f);

  put(0x67676d6c);  // "ggml"
  for (int32_t v : {n_vocab, n_audio_ctx, n_state, n_head, n_layer, n_text_ctx, n_state, n_head, n_layer, n_mels, 1})
    put(v);

  // mel filters
  put(n_mels);
  put(201);
  for (int i = 0; i < n_mels * 201; ++i) {
    const float f = std::abs(weight(rng));
    out.write(reinterpret_cast<const char*>(&f), sizeof f);
  }

  // the text tokens; the special ones follow from the vocabulary's size
  constexpr int32_t n_words = 50257;
  put(n_words);
  for (int32_t i = 0; i < n_words; ++i) {
    // 220 is the blank that whisper.cpp suppresses at the start
    const std::string word = i == 220 ? " " : " w" + std::to_string(i);
    put(static_cast<int32_t>(word.size()));
    out.write(word.data(), static_cast<std::streamsize>(word.size()));
  }

  // Matrices and convolutions are F16, vectors and embeddings of positions F32.
  auto write_tensor = [&](const std::string& name, std::vector<int32_t> ne, bool half, float fill) {
    put(static_cast<int32_t>(ne.size()));
    put(static_cast<int32_t>(name.size()));
    put(half ? 1 : 0);
    int64_t n = 1;
    for (int32_t d : ne) {
      put(d);
      n *= d;
    }
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (int64_t i = 0; i < n; ++i) {
      const float v = fill == 2.0f ? weight(rng) : fill;
      if (half) {
        const uint16_t h = to_half(v);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
      } else {
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
  };
  auto tensor = [&](const std::string& name, std::vector<int32_t> ne, float fill = 2.0f) {
    write_tensor(name, ne, false, fill);
  };
  auto matrix = [&](const std::string& name, std::vector<int32_t> ne) { write_tensor(name, ne, true, 2.0f); };
  auto norm = [&](const std::string& prefix) {
    tensor(prefix + ".weight", {n_state}, 1.0f);
    tensor(prefix + ".bias", {n_state}, 0.0f);
  };
  auto attention = [&](const std::string& prefix) {
    matrix(prefix + ".query.weight", {n_state, n_state});
    tensor(prefix + ".query.bias", {n_state});
    matrix(prefix + ".key.weight", {n_state, n_state});
    matrix(prefix + ".value.weight", {n_state, n_state});
    tensor(prefix + ".value.bias", {n_state});
    matrix(prefix + ".out.weight", {n_state, n_state});
    tensor(prefix + ".out.bias", {n_state});
  };
  auto block = [&](const std::string& prefix) {
    norm(prefix + ".mlp_ln");
    matrix(prefix + ".mlp.0.weight", {n_state, 4 * n_state});
    tensor(prefix + ".mlp.0.bias", {4 * n_state});
    matrix(prefix + ".mlp.2.weight", {4 * n_state, n_state});
    tensor(prefix + ".mlp.2.bias", {n_state});
    norm(prefix + ".attn_ln");
    attention(prefix + ".attn");
  };

  tensor("encoder.positional_embedding", {n_state, n_audio_ctx});
  matrix("encoder.conv1.weight", {3, n_mels, n_state});
  tensor("encoder.conv1.bias", {1, n_state});
  matrix("encoder.conv2.weight", {3, n_state, n_state});
  tensor("encoder.conv2.bias", {1, n_state});
  norm("encoder.ln_post");
  for (int i = 0; i < n_layer; ++i) block("encoder.blocks." + std::to_string(i));

  tensor("decoder.positional_embedding", {n_state, n_text_ctx});
  matrix("decoder.token_embedding.weight", {n_state, n_vocab});
  norm("decoder.ln");
  for (int i = 0; i < n_layer; ++i) {
    const std::string prefix = "decoder.blocks." + std::to_string(i);
    block(prefix);
    norm(prefix + ".cross_attn_ln");
    attention(prefix + ".cross_attn");
  }
}

}  // namespace velmora::testing
