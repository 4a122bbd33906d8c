#pragma once
// The system's requests to end the program (SIGTERM from a logout, a shutdown,
// `kill` or a service manager; SIGINT from a terminal; SIGHUP when the session
// or terminal goes) as calls on the main loop, so that the program can quit as
// the user would: every window saves first. A request taken up ends nothing by
// itself; the program decides what it does.
//
// A signal that the program was started with ignored (as `nohup` or a
// background job of a script leaves it) stays ignored.
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora::shell::gtk {

class EndSignals {
 public:
  // Receives "SIGTERM", "SIGINT" or "SIGHUP"; runs on the main thread.
  using Handler = std::function<void(std::string_view signal)>;

  // Main thread, before the program takes on any work: from here on these
  // signals no longer end the process, whether anyone listens or not.
  EndSignals();
  // Stops handing signals over. They stay caught, and do nothing, until the
  // process has ended: a request to end in its last moments (static
  // destructors, exit handlers) would otherwise end a program that has
  // already saved everything with the status of a failure.
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Main thread. Each signal from now on is handed to `handler` as the loop
  // takes it up; the first that came while nobody listened is handed over at
  // once. An empty handler stops listening: later signals change nothing.
  void listen(Handler handler);

  // Main thread, while no loop runs and nobody listens (a wait before the
  // program has taken anything on): takes up the signals that have come, in
  // one round of the default main context that does not block, and tells
  // whether a request to end has come. It is still handed to `listen`.
  bool requested();

 private:
  struct Source {
    EndSignals* owner = nullptr;
    std::string_view name;
    unsigned id = 0;  // none for a signal left ignored
  };
  static int on_signal(void* source);

  std::array<Source, 3> sources_;
  Handler handler_;
  std::optional<std::string_view> early_;  // came while nobody listened
};

}  // namespace velmora::shell::gtk
