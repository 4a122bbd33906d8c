#pragma once
// The real core for tests and the test host: the real store on a temporary
// (or given) data folder, the fake shell, an empty Desk, a blocking pool, and
// facilities that record what the ops asked of the program.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/facilities.hpp"
#include "commands/router.hpp"
#include "desktop/desk.hpp"
#include "desktop/view.hpp"
#include "main/app.hpp"
#include "main/invoke.hpp"
#include "shell/fake/fake_shell.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"
#include "fake_sharing.hpp"
#include "temp_dir.hpp"

namespace velmora::testing {


// Records every request; a facility listed in `failures` throws that text.
class RecordingFacilities : public commands::Facilities {
 public:
  bool data_dir_overridden() override { return overridden; }
  void enable_autostart() override { record("enable_autostart"); }
  void disable_autostart() override { record("disable_autostart"); }
  void relabel_tray(const std::string& locale) override { record("relabel_tray " + locale); }
  void open_url(const std::string& url) override { record("open_url " + url); }
  void print_window(const std::string& label) override { record("print_window " + label); }
  void set_grip_idle_opacity(int32_t opacity) override { record("grip_idle_opacity " + std::to_string(opacity)); }
  std::optional<std::pair<double, double>> cursor_in_window(const std::string&) override { return hover_point; }
  void run_later(main::App&, std::chrono::milliseconds delay, std::function<void()> job) override {
    record("run_later " + std::to_string(delay.count()));
    std::lock_guard lock(mutex);
    later.push_back(std::move(job));
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }

  bool overridden = false;
  std::optional<std::pair<double, double>> hover_point;
  std::map<std::string, std::string> failures;  // request name -> failure text
  std::vector<std::function<void()>> later;

 private:
  void record(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    auto name = call.substr(0, call.find(' '));
    if (auto f = failures.find(name); f != failures.end()) throw util::Failure(f->second);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

// The outcome of one op: the reply's JSON text, or the failure's text.
struct Outcome {
  bool ok = false;
  std::string text;
};

class TestCore {
 public:
  explicit TestCore(std::optional<std::filesystem::path> data_dir = std::nullopt) {
    if (!data_dir) {
      temp_ = std::make_unique<TempDir>();
      data_dir = temp_->path();
    }
    store::Options options;
    options.clock = [this] { return clock.load(); };
    options.system_language = [] { return std::string("de_CH"); };
    store_ = store::open_at(*data_dir, options);
    desk.clock = [this] { return clock.load(); };
    app.shell = &shell;
    app.pool = &pool;
    app.store = store_.get();
    app.desk = &desk;
    app.facilities = &facilities;
    app.sharing = &sharing;
    app.ready = true;
    shell.set_invoke_handler(
        [this](shell::Invocation call, shell::Reply reply) { return main::handle_invoke(app, std::move(call), std::move(reply)); });
  }

  ~TestCore() {
    for (int i = 0; i < 3; ++i) {
      pool.wait_idle();
      shell.drain();
    }
  }

  // Runs one op as the window `label`; the reply is the text the `dispatch`
  // command sends.
  Outcome call(const std::string& label, const std::string& op, const nlohmann::json& args = nlohmann::json::object()) {
    try {
      return {true, commands::route_op_text(app, label, op, args)};
    } catch (const util::Failure& failure) {
      return {false, failure.what()};
    }
  }

  // A page command as the window `label` sends it, through the shell and the
  // program's command handler (the blocking pool, one reply).
  Outcome command(const std::string& label, const std::string& name, std::string body, bool binary = false) {
    auto result = shell.call(label, name, std::move(body), binary);
    return {result.ok, result.text};
  }

  // The reply as JSON; fails the test with the failure's text otherwise.
  nlohmann::json ok(const std::string& label, const std::string& op, const nlohmann::json& args = nlohmann::json::object()) {
    auto out = call(label, op, args);
    if (!out.ok) throw std::runtime_error(op + " failed: " + out.text);
    return nlohmann::json::parse(out.text);
  }

  // The failure's text; "(ok) <reply>" when the op succeeded.
  std::string error(const std::string& label, const std::string& op, const nlohmann::json& args = nlohmann::json::object()) {
    auto out = call(label, op, args);
    return out.ok ? "(ok) " + out.text : out.text;
  }

  store::Store& store() { return *store_; }

  // Gives the window `label` this View in the window manager.
  void set_view(const std::string& label, const desktop::View& view) {
    desk.views.with([&](std::map<std::string, desktop::View>& views) { views[label] = view; });
  }

  // Gives the label a window in the fake shell, a View in the window manager
  // when one is given, and marks it wanted open when asked.
  void give_window(const std::string& label, const std::optional<desktop::View>& view, bool open) {
    if (!shell.has_window(label)) {
      shell::WindowSpec spec;
      spec.label = label;
      shell.create_window(spec);
    }
    if (view) set_view(label, *view);
    if (open) desk.open.with([&](std::set<std::string>& labels) { labels.insert(label); });
  }

  std::atomic<int64_t> clock{1'700'000'000'000};
  shell::fake::FakeShell shell;
  util::BlockingPool pool;
  desktop::Desk desk;
  RecordingFacilities facilities;
  RecordingSharing sharing;
  main::App app;

 private:
  std::unique_ptr<TempDir> temp_;
  std::unique_ptr<store::Store> store_;
};

}  // namespace velmora::testing
