// How long the main thread is busy handing one page command to the core in
// the real GTK shell: a pasted 20 MiB image (`stage_image`) and a "save" of a
// long note (`dispatch`). The time is from the shell receiving the whole body
// to its handler returning; the job itself runs on the pool and is waited
// for outside the measurement. Needs a display (bench/main_thread.sh starts one).
//
//   bench_main_thread [--short]
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "../tests/support/test_core.hpp"
#include "commands/web_commands.hpp"
#include "main/invoke.hpp"
#include "shell/gtk/gtk_shell.hpp"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double median_us;
  double p99_us;
};

// Hands `body` to the shell as a page's command `rounds` times; times the
// main thread's part and waits for each answer before the next.
Figures measure(shell::gtk::GtkShell& shell, shell::gtk::GtkShell::Window& window, const char* command,
                const std::string& body, bool binary, int rounds) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    std::string copy = body;  // the shell owns the body it read
    std::promise<void> answered;
    auto start = Clock::now();
    shell.handle_command(window, command, binary, std::move(copy), [&](bool, std::string) { answered.set_value(); });
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    answered.get_future().wait();
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--short";
  const int rounds = quick ? 10 : 60;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_main_thread: no display\n");
    return 1;
  }
  testing::TestCore core;
  testing::TempDir web;
  shell::gtk::GtkShell shell({web.path(), nullptr, velmora::commands::max_image_bytes + 1, nullptr});
  shell.set_invoke_handler([&](shell::Invocation call, shell::Reply reply) {
    return main::handle_invoke(core.app, std::move(call), std::move(reply));
  });
  shell::gtk::GtkShell::Window window;
  window.shell = &shell;
  window.label = "compose";

  // Bytes that are no image: the job refuses them at once, so the rounds
  // measure the hand-over and not the decoder.
  const std::string image(20u << 20, '\x5a');
  std::string note(100000, 'x');
  const std::string save = R"({"op":"save","args":{"title":"","body":")" + note +
                           R"(","draft":false,"source":"typed","images":[],"revision":0}})";
  auto report = [](const char* name, Figures f) {
    std::printf("%-34s main thread busy: median %9.1f us  p99 %9.1f us\n", name, f.median_us, f.p99_us);
  };
  report("stage_image, 20 MiB", measure(shell, window, "stage_image", image, true, rounds));
  report("dispatch save, 100,000 characters", measure(shell, window, "dispatch", save, false, rounds * 10));
  return 0;
}
