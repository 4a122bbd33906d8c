// AudioHost over PulseAudio's asynchronous API (PipeWire serves it too). A
// threaded main loop runs the stream's callbacks; it plays the part of the
// capture thread.
#include <pulse/pulseaudio.h>

#include <stdexcept>
#include <string>

#include "util/failure.hpp"
#include "voice/capture.hpp"

namespace velmora::voice {
namespace {

// The frames the server hands us at a time: short, so that the level meter
// moves live (the server's default for recording is about 2 s).
constexpr pa_usec_t kFragment = 20'000;

// One connection to the server with its main loop thread.
class Connection {
 public:
  // If pa_threaded_mainloop_new fails, both pointers stay null. connect() then returns false, so
  // the constructor itself never throws.
  Connection() : loop_(pa_threaded_mainloop_new()) {
    if (!loop_) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "velmora");
  }
  // The loop thread is stopped before the context is torn down. The state callback is cleared
  // before the disconnect, so no callback sees a half-destroyed Connection.
  ~Connection() {
    stop();
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False when no server answers. A sound server is never started for us.
  bool connect() {
    if (!context_) return false;
    // on_state only wakes the waiting thread. The loop below reads the state itself while holding
    // the lock.
    pa_context_set_state_callback(context_, on_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // The loop thread is started only after the connect request. running_ tells stop() and the
    // destructor that there is a thread to end.
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    running_ = true;
    // pa_threaded_mainloop_wait releases this lock while it blocks and retakes it when on_state
    // signals, so each pass reads the state under the lock.
    Lock lock(loop_);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      // A FAILED or TERMINATED context ends the wait with false. The caller then drops this
      // Connection.
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Ends the loop thread: no callback runs after this.
  void stop() {
    // Called outside the lock, both here and in ~PulseStream, because stopping waits for the loop
    // thread to finish.
    if (running_) pa_threaded_mainloop_stop(loop_);
    running_ = false;
  }

  std::string error() const { return pa_strerror(pa_context_errno(context_)); }

  // Waits, with the loop locked, until the operation is done.
  void wait(pa_operation* op) {
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    // The caller holds the lock. Each signal from the operation's callback rechecks the state, and
    // the reference is dropped once the operation has left RUNNING.
    pa_operation_unref(op);
  }

  // Scoped lock on the loop. Calls into the context or stream made from other threads happen
  // inside one of these.
  struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  static void on_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

// Owns the Connection it was built from, so the loop thread lives exactly as long as the stream.
// data_ and error_ run on that thread.
class PulseStream : public AudioStream {
 public:
  PulseStream(std::unique_ptr<Connection> connection, DataCallback data, ErrorCallback error)
      : connection_(std::move(connection)), data_(std::move(data)), error_(std::move(error)) {}

  // Under the lock it sets closing_ and clears every callback before disconnecting, so neither the
  // disconnect nor a late read reaches data_ or error_. The loop is stopped only after the lock is
  // released, and the stream is unreferenced after that.
  ~PulseStream() override {
    {
      Connection::Lock lock(connection_->loop());
      closing_ = true;  // our own disconnect is no lost device
      pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
      if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
      }
    }
    connection_->stop();
    if (stream_) pa_stream_unref(stream_);
  }

  // With the loop locked.
  void open(const std::string& source, const pa_sample_spec& spec) {
    // Expects the lock to be held, as build_input_stream does, because the state wait below
    // releases and retakes it.
    pa_context* context = connection_->context();
    stream_ = pa_stream_new(context, "Diktat", &spec, nullptr);
    if (!stream_) throw util::Failure(connection_->error());
    // The callbacks are set before connecting, so no state change is missed. The context callback
    // replaces Connection's on_state, so a lost server also reaches lost().
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_context_set_state_callback(context, on_context_state, this);
    pa_buffer_attr attr{};
    // -1 leaves these fields to the server's default. Only fragsize is chosen: kFragment of 48 kHz
    // stereo float is 960 frames × 8 bytes = 7,680 bytes.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    // An unplugged source fails the stream instead of moving it to another one.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_START_CORKED);
    // START_CORKED connects the stream paused, so no data flows until play() uncorks it.
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
      throw util::Failure(connection_->error());
    // Waits the same way Connection::connect does. A stream that is no longer good throws with the
    // context's error.
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) throw util::Failure(connection_->error());
      pa_threaded_mainloop_wait(connection_->loop());
    }
    // ready_ is set only now. A failure during opening therefore throws here instead of also
    // reporting a lost device through error_.
    ready_ = true;
  }

  // Uncorks the stream and blocks until the server confirms. Done lives on this frame, and the
  // wait keeps the frame alive until the callback has run.
  void play() override {
    Connection::Lock lock(connection_->loop());
    int success = 0;
    struct Done {
      int* success;
      pa_threaded_mainloop* loop;
    } done{&success, connection_->loop()};
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int ok, void* user) {
          auto* d = static_cast<Done*>(user);
          *d->success = ok;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &done);
    if (!op) throw util::Failure(connection_->error());
    connection_->wait(op);
    // An ok of 0 from the server becomes a Failure.
    if (!success) throw util::Failure(connection_->error());
  }

 private:
  // Reports at most once, never for the stream's own close, and never before open has finished.
  // Stream failure and context failure both lead here, so one lost source may call this twice but
  // error_ runs once.
  void lost() {
    if (closing_ || lost_sent_ || !ready_) return;
    lost_sent_ = true;
    error_();
  }

  static void on_stream_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // Every state change signals the loop, which also wakes open's wait.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->lost();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_context_state(pa_context* c, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->lost();
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  // Drains everything readable in one call. Each peeked fragment must be dropped before the next
  // peek.
  static void on_read(pa_stream* s, size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      size_t length = 0;
      // A peek failure or an empty buffer ends the drain; the next read callback tries again.
      if (pa_stream_peek(s, &data, &length) < 0 || length == 0) return;
      if (data && !self->closing_) self->data_(data, length);  // no data: a hole, skipped
      pa_stream_drop(s);
    }
  }

  std::unique_ptr<Connection> connection_;
  DataCallback data_;
  ErrorCallback error_;
  pa_stream* stream_ = nullptr;
  // Touched only with the loop locked or on the loop's thread.
  bool closing_ = false;
  // Until open has finished, lost() ignores failures.
  bool ready_ = false;
  // Set once error_ has been called.
  bool lost_sent_ = false;
};

// The formats our callbacks take as they are; the server converts any other
// (24-bit, A-law, foreign byte order) to float for us.
SampleFormat sample_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::u8;
    case PA_SAMPLE_S16NE: return SampleFormat::i16;
    case PA_SAMPLE_S32NE: return SampleFormat::i32;
    default: return SampleFormat::f32;
  }
}

// Maps a SampleFormat back for the stream's sample spec; any value outside the four gives
// PA_SAMPLE_INVALID.
pa_sample_format_t pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8: return PA_SAMPLE_U8;
    case SampleFormat::i16: return PA_SAMPLE_S16NE;
    case SampleFormat::i32: return PA_SAMPLE_S32NE;
    case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
    default: return PA_SAMPLE_INVALID;
  }
}

// Holds the Connection until build_input_stream hands it to the single stream; after that,
// connection_ is null.
class PulseDevice : public AudioDevice {
 public:
  PulseDevice(std::unique_ptr<Connection> connection, std::string source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  // Asks the server for the source's own spec. The query lives on this frame until wait returns.
  InputConfig default_input_config() override {
    struct Query {
      pa_threaded_mainloop* loop;
      bool found = false;
      pa_sample_spec spec{};
    } query{connection_->loop()};
    Connection::Lock lock(connection_->loop());
    pa_operation* op = pa_context_get_source_info_by_name(
        connection_->context(), source_.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* q = static_cast<Query*>(user);
          // The callback runs for each entry and once more with eol set. Only a real entry fills
          // the spec.
          if (eol == 0 && info) {
            q->found = true;
            q->spec = info->sample_spec;
          }
          pa_threaded_mainloop_signal(q->loop, 0);
        },
        &query);
    if (!op) throw util::Failure(connection_->error());
    connection_->wait(op);
    if (!query.found) throw util::Failure(connection_->error());
    return {sample_format(query.spec.format), query.spec.channels, query.spec.rate};
  }

  std::unique_ptr<AudioStream> build_input_stream(const InputConfig& config, DataCallback data,
                                                  ErrorCallback error) override {
    // A second call finds connection_ already moved out.
    if (!connection_) throw std::logic_error("one stream per device");
    const pa_sample_spec spec{pulse_format(config.format), config.rate, static_cast<uint8_t>(config.channels)};
    // The loop pointer is read before the move, because connection_ is empty afterwards.
    pa_threaded_mainloop* loop = connection_->loop();
    auto stream = std::make_unique<PulseStream>(std::move(connection_), std::move(data), std::move(error));
    {
      // If open throws, this lock is released before the stream's destructor takes it again.
      Connection::Lock lock(loop);
      stream->open(source_, spec);
    }
    return stream;
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::string source_;
};

// Whether the source is a sink's monitor: the default source of a machine
// without a capture device, which would record what other programs play.
bool is_monitor(Connection& connection, const std::string& source) {
  struct Query {
    pa_threaded_mainloop* loop;
    bool monitor = false;
  } query{connection.loop()};
  Connection::Lock lock(connection.loop());
  pa_operation* op = pa_context_get_source_info_by_name(
      connection.context(), source.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* q = static_cast<Query*>(user);
        // monitor_of_sink holds a valid index only when the source monitors a sink.
        if (eol == 0 && info) q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &query);
  if (!op) return false;  // the device's own query reports it
  connection.wait(op);
  return query.monitor;
}

class PulseHost : public AudioHost {
 public:
  // Each call opens its own Connection. It moves into the device on success and is destroyed here
  // on every nullptr return.
  std::unique_ptr<AudioDevice> default_input_device() override {
    auto connection = std::make_unique<Connection>();
    if (!connection->connect()) return nullptr;  // no sound server: no microphone
    struct Query {
      pa_threaded_mainloop* loop;
      std::string source;
    } query{connection->loop(), {}};
    {
      Connection::Lock lock(connection->loop());
      pa_operation* op = pa_context_get_server_info(
          connection->context(),
          [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info && info->default_source_name) q->source = info->default_source_name;
            pa_threaded_mainloop_signal(q->loop, 0);
          },
          &query);
      if (!op) return nullptr;
      connection->wait(op);
    }
    // An empty default source name or a monitor source both count as no microphone.
    if (query.source.empty() || is_monitor(*connection, query.source)) return nullptr;
    return std::make_unique<PulseDevice>(std::move(connection), std::move(query.source));
  }
};

}  // namespace

std::shared_ptr<AudioHost> pulse_audio_host() { return std::make_shared<PulseHost>(); }

}  // namespace velmora::voice
