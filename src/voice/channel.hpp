#pragma once
// The dictation worker's channel: many senders, one receiver, messages in the
// order sent, a bounded wait. The worker and the microphone callbacks keep
// sending ends of their own for as long as the worker lives, so the channel
// ends by an explicit close (at shutdown), not by counting senders.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace velmora::voice {

template <typename T>
class Channel {
 public:
  enum class Received { message, timeout, closed };

  // False once the channel is closed: the worker is gone.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // Ends the channel: sends fail from now on and the receiver sees `closed`,
  // also with messages still queued.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Waits for the next message, at most `timeout` (none: without limit).
  Received receive(T& out, std::optional<std::chrono::steady_clock::duration> timeout) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return closed_ || !queue_.empty(); };
    if (timeout) {
      if (!ready_.wait_for(lock, *timeout, ready)) return Received::timeout;
    } else {
      ready_.wait(lock, ready);
    }
    if (closed_) return Received::closed;
    out = std::move(queue_.front());
    queue_.pop_front();
    return Received::message;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// The worker's message: what happened, and the dictation session it belongs to.
struct VoiceCommand {
  static constexpr uint8_t start = 0;
  static constexpr uint8_t stop = 1;
  static constexpr uint8_t cancel = 2;
  static constexpr uint8_t stream_error = 3;
  static constexpr uint8_t limit_reached = 4;

  uint8_t kind = start;
  uint64_t session = 0;
};

using VoiceChannel = Channel<VoiceCommand>;

}  // namespace velmora::voice
