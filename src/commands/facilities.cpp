#include "commands/facilities.hpp"

#include <cstdlib>
#include <thread>

#include "util/failure.hpp"
#include "util/pool.hpp"

namespace velmora::commands {

namespace {
// What a facility says while the program has none to offer.
constexpr const char* kUnavailable = "Diese Funktion ist nicht verfügbar.";
}  // namespace

bool Facilities::data_dir_overridden() { return std::getenv("VELMORA_DATA_DIR") != nullptr; }
void Facilities::enable_autostart() { throw util::Failure("Autostart konnte nicht aktiviert werden."); }
void Facilities::disable_autostart() { throw util::Failure(kUnavailable); }
void Facilities::relabel_tray(const std::string&) {}
void Facilities::open_url(const std::string&) { throw util::Failure(kUnavailable); }
void Facilities::print_window(const std::string&) { throw util::Failure(kUnavailable); }
void Facilities::set_grip_idle_opacity(int32_t) {}
std::optional<std::pair<double, double>> Facilities::cursor_in_window(const std::string&) { return std::nullopt; }

void Facilities::run_later(main::App& app, std::chrono::milliseconds delay, std::function<void()> job) {
  // A pool job rather than a detached thread: the pool finishes its jobs
  // before it goes, so the job never outlives the program's parts.
  app.pool->spawn([delay, job = std::move(job)] {
    std::this_thread::sleep_for(delay);
    job();
  });
}

Facilities& facilities(main::App& app) {
  static Facilities fallback;
  return app.facilities ? *app.facilities : fallback;
}

}  // namespace velmora::commands
