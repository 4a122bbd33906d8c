#pragma once
// Stand-ins for the machine the dictation worker reaches: a microphone the
// test feeds, an HTTP server in memory and a speech engine that answers from
// a script. Each can hold the worker at a given point until the test lets go.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "util/failure.hpp"
#include "voice/capture.hpp"
#include "voice/model.hpp"
#include "voice/transcribe.hpp"

namespace velmora::voice::fakes {

// Lets one thread stop at a point until another opens it again.
class Gate {
 public:
  void arm() {
    std::lock_guard lock(m_);
    armed_ = true;
    held_ = false;
  }
  void open() {
    std::lock_guard lock(m_);
    armed_ = false;
    cv_.notify_all();
  }
  // On the held thread: waits while armed.
  void pass() {
    std::unique_lock lock(m_);
    if (!armed_) return;
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !armed_; });
  }
  // On the test's thread: true once a thread waits at the gate.
  bool wait_held(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return held_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool held_ = false;
};

// A microphone whose blocks come from the test's thread.
class FakeAudioHost : public AudioHost {
 public:
  InputConfig config{SampleFormat::f32, 1, 16'000};
  bool no_device = false;
  bool config_fails = false;
  std::optional<std::string> build_failure;
  std::optional<std::string> play_failure;

  std::unique_ptr<AudioDevice> default_input_device() override {
    if (no_device) return nullptr;
    return std::make_unique<Device>(*this);
  }

  // Delivers one block, as the capture thread would; false without an open stream.
  template <typename T>
  bool feed(const std::vector<T>& samples) {
    std::lock_guard lock(m_);
    if (!data_) return false;
    data_(samples.data(), samples.size() * sizeof(T));
    return true;
  }
  bool lose() {
    std::lock_guard lock(m_);
    if (!error_) return false;
    error_();
    return true;
  }
  int streams_built() {
    std::lock_guard lock(m_);
    return built_;
  }
  bool stream_open() {
    std::lock_guard lock(m_);
    return open_;
  }

 private:
  class Stream : public AudioStream {
   public:
    explicit Stream(FakeAudioHost& host) : host_(host) {}
    ~Stream() override {
      std::lock_guard lock(host_.m_);
      host_.data_ = nullptr;
      host_.error_ = nullptr;
      host_.open_ = false;
    }
    void play() override {
      if (host_.play_failure) throw util::Failure(*host_.play_failure);
    }

   private:
    FakeAudioHost& host_;
  };

  class Device : public AudioDevice {
   public:
    explicit Device(FakeAudioHost& host) : host_(host) {}
    InputConfig default_input_config() override {
      if (host_.config_fails) throw util::Failure("device went away");
      return host_.config;
    }
    std::unique_ptr<AudioStream> build_input_stream(const InputConfig&, DataCallback data,
                                                    ErrorCallback error) override {
      if (host_.build_failure) throw util::Failure(*host_.build_failure);
      std::lock_guard lock(host_.m_);
      host_.data_ = std::move(data);
      host_.error_ = std::move(error);
      host_.open_ = true;
      ++host_.built_;
      return std::make_unique<Stream>(host_);
    }

   private:
    FakeAudioHost& host_;
  };

  std::mutex m_;
  DataCallback data_;
  ErrorCallback error_;
  bool open_ = false;
  int built_ = 0;
};

// Serves one body in blocks of 64 KiB.
class FakeHttp : public HttpClient {
 public:
  std::string body;
  bool announce_length = true;
  std::optional<std::string> failure;  // the client's message
  Gate before_head;                    // the request is under way
  Gate after_first_block;

  void get(const std::string& url, const std::function<void(std::optional<uint64_t>)>& on_head,
           const std::function<void(std::string_view)>& on_body, const std::function<void()>&) override {
    {
      std::lock_guard lock(m_);
      urls_.push_back(url);
    }
    before_head.pass();
    if (failure) throw util::Failure(*failure);
    on_head(announce_length ? std::optional<uint64_t>(body.size()) : std::nullopt);
    for (std::size_t at = 0; at < body.size(); at += kDownloadBlock) {
      on_body(std::string_view(body).substr(at, kDownloadBlock));
      if (at == 0) after_first_block.pass();
    }
  }

  std::vector<std::string> urls() {
    std::lock_guard lock(m_);
    return urls_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> urls_;
};

// Answers every transcription with `segments`, and keeps what it was given.
class FakeEngine : public Engine {
 public:
  std::vector<std::string> segments{"Hallo", " Welt "};
  std::optional<std::string> load_failure;
  std::optional<std::string> transcribe_failure;
  Gate in_transcription;

  struct Run {
    TranscribeParams params;
    std::vector<float> samples;
  };

  std::shared_ptr<Model> load(const std::filesystem::path&, const ContextParams& params) override {
    std::lock_guard lock(m_);
    if (load_failure) throw util::Failure(*load_failure);
    ++loads_;
    context_ = params;
    return std::make_shared<FakeModel>(*this);
  }

  std::vector<std::string> transcribe(Model&, const TranscribeParams& params, const std::vector<float>& samples) override {
    {
      std::lock_guard lock(m_);
      runs_.push_back({params, samples});
    }
    in_transcription.pass();
    if (transcribe_failure) throw util::Failure(*transcribe_failure);
    return segments;
  }

  int loads() {
    std::lock_guard lock(m_);
    return loads_;
  }
  int released() {
    std::lock_guard lock(m_);
    return released_;
  }
  std::vector<Run> runs() {
    std::lock_guard lock(m_);
    return runs_;
  }
  ContextParams context() {
    std::lock_guard lock(m_);
    return context_;
  }

 private:
  struct FakeModel : Model {
    explicit FakeModel(FakeEngine& engine) : engine(engine) {}
    ~FakeModel() override {
      std::lock_guard lock(engine.m_);
      ++engine.released_;
    }
    FakeEngine& engine;
  };

  std::mutex m_;
  int loads_ = 0;
  int released_ = 0;
  ContextParams context_;
  std::vector<Run> runs_;
};

// Polls until `done` holds or ten seconds pass.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace velmora::voice::fakes
