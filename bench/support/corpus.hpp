#pragma once
// Notes of realistic length and vocabulary for the benchmarks: a few hundred
// words each (some far longer), German and English, short words and long
// compounds, drawn with the skew of real text. The same notes on every run
// and every machine: only std::mt19937's output is used, never a std
// distribution, whose results differ between libraries.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/store.hpp"

namespace velmora::bench {

struct CorpusNote {
  std::string title;  // empty for about a third of the notes
  std::string body;
  bool voice = false;
  bool archived = false;
};

class Corpus {
 public:
  Corpus();
  CorpusNote next();
  // The number of distinct words the notes are drawn from.
  std::size_t vocabulary_size() const {
    return german_.words.size() + english_.words.size() + names_.words.size();
  }

 private:
  // Words by rank and the cumulative weights of a Zipf law over them.
  struct Language {
    std::vector<std::string> words;
    std::vector<double> cumulative;
  };
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  double unit() { return static_cast<double>(random_()) / 4294967296.0; }
  const std::string& word(const Language& language);
  const std::string& pick(const Language& language);
  std::string sentence(const Language& language, int words);

  std::mt19937 random_{20240917};
  Language german_;
  Language english_;
  Language names_;  // made up: the long tail of rare words
};

// Writes `count` notes of the corpus into the store in one transaction; note
// i is saved one minute after note i - 1, and 20 notes hold the rare word
// "Quittengelee".
void fill_with_corpus(store::Store& store, int count);

}  // namespace velmora::bench
