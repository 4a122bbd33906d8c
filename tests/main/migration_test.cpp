// The install migration over a fake record source, fake files and processes:
// every stop, the lock, the question, the uninstaller and the autostart entry.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fake_autostart.hpp"
#include "main/migration.hpp"
#include "support/temp_dir.hpp"

namespace velmora::main {
namespace {

namespace fs = std::filesystem;

// The two install folders. The user record quotes its InstallLocation, so the folder only matches
// kUser once the quotes are taken off.
const fs::path kMachine = "/opt/velmora";
const fs::path kUser = "/home/u/AppData/Local/velmora";

// Answers a named-value lookup from its own copy of a map. An absent name gives nullopt.
class FakeRecord : public InstallRecord {
 public:
  explicit FakeRecord(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> value(std::string_view name) override {
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// A machine and a user record, as an installer of each kind leaves them.
struct World : InstallRecords, InstallSystem {
  // Setting this or user to nullopt makes open return nullptr for that scope. The cases edit
  // single entries to show which one stops the migration.
  std::optional<std::map<std::string, std::string>> machine = std::map<std::string, std::string>{
      {"InstallLocation", kMachine.string()}, {"DisplayName", "velmora"}, {"Publisher", "velmora"},
      {"MainBinaryName", "velmora.exe"}};
  // Unlike the machine record, this one carries DisplayVersion and a quoted UninstallString that
  // points into kUser.
  std::optional<std::map<std::string, std::string>> user = std::map<std::string, std::string>{
      {"InstallLocation", "\"" + kUser.string() + "\""}, {"DisplayName", "velmora"}, {"Publisher", "velmora"},
      {"MainBinaryName", "velmora.exe"}, {"DisplayVersion", "1.0.2"},
      {"UninstallString", "\"" + (kUser / "uninstall.exe").string() + "\""}};
  // Points at the machine folder's main binary. "running from elsewhere" moves it.
  std::optional<fs::path> program = kMachine / "velmora.exe";
  // The fake file system. same_path accepts only these paths and the two folders.
  std::set<fs::path> files{kMachine / "velmora.exe", kUser / "velmora.exe", kUser / "uninstall.exe"};
  // probe takes the front entry until one is left, and that one repeats. {busy, busy, free} gives
  // busy, busy, free, free and so on.
  std::vector<ProbeResult> probes{ProbeResult::free};  // the last one repeats
  // An empty list, or a false entry, answers Cancel.
  std::vector<bool> answers;                           // Retry (true) or Cancel, in turn
  // 0 triggers the uninstaller's side effects in run. A nonzero code, or nullopt for the "cannot
  // start" case, leaves everything in place.
  std::optional<int> exit_code = 0;
  bool uninstaller_removes_record = true;
  bool uninstaller_removes_autostart = true;
  bool lock_taken = false;
  testing::FakeAutostart* autostart = nullptr;

  // Every call is appended in order, and each case compares the whole sequence.
  std::vector<std::string> log;
  // True from a granted lock until Lock's destructor. remove and rmdir mark their log lines with
  // it, so the log shows which steps ran under the lock.
  bool locked = false;

  // Releasing happens only on destruction, so the place of "unlock" in the log shows exactly when
  // the code under test dropped the lock.
  struct Lock : FileLock {
    World& w;
    explicit Lock(World& world) : w(world) {}
    ~Lock() override {
      w.locked = false;
      w.log.push_back("unlock");
    }
  };

  // Copies the record as it is at call time. After a successful run, user.reset() makes a later
  // user-scope open return nullptr.
  std::unique_ptr<InstallRecord> open(InstallScope scope) override {
    auto& r = scope == InstallScope::machine ? machine : user;
    if (!r) return nullptr;
    return std::make_unique<FakeRecord>(*r);
  }
  std::optional<fs::path> program_path() override { return program; }
  bool same_path(const fs::path& a, const fs::path& b) override {
    // A path outside files and the folders never matches, not even itself. That is what stops
    // "/tmp/uninstall.exe".
    return a == b && (files.count(a) || a == kUser || a == kMachine);
  }
  std::unique_ptr<FileLock> lock(const fs::path& file) override {
    // The attempt is logged before the refusal, so a taken lock leaves just this one line.
    log.push_back("lock " + file.string());
    if (lock_taken) return nullptr;
    locked = true;
    return std::make_unique<Lock>(*this);
  }
  ProbeResult probe(const fs::path& file) override {
    log.push_back("probe " + file.filename().string());
    ProbeResult r = probes.front();
    if (probes.size() > 1) probes.erase(probes.begin());
    return r;
  }
  // Logs the program and each argument in brackets. An exit code of 0 stands for the uninstaller
  // removing the user record, the autostart entry and the old binary, each switchable by its flag.
  std::optional<int> run(const fs::path& program_file, const std::vector<std::string>& args) override {
    std::string line = "run " + program_file.string();
    for (const auto& a : args) line += " [" + a + "]";
    log.push_back(line);
    if (exit_code == 0) {
      if (uninstaller_removes_record) user.reset();
      if (uninstaller_removes_autostart && autostart) autostart->entry.reset();
      files.erase(kUser / "velmora.exe");
    }
    return exit_code;
  }
  void remove_file(const fs::path& file) override {
    log.push_back("remove " + file.filename().string() + (locked ? " (locked)" : ""));
    files.erase(file);
  }
  void remove_empty_folder(const fs::path& folder) override {
    log.push_back("rmdir " + folder.string() + (locked ? " (locked)" : ""));
  }
  bool ask_retry(const std::string& text) override {
    log.push_back("ask " + text);
    bool retry = !answers.empty() && answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return retry;
  }
  // "fr" selects the French question checked in kAskFrench.
  std::string ui_language() override { return "fr"; }
};

// The question in the desktop's language (French here).
const std::string kAskFrench =
    "ask Quittez l’ancienne version de velmora depuis la zone de notification, puis sélectionnez Réessayer. Les "
    "brouillons ouverts sont enregistrés à la fermeture.";

// The silent uninstall: /S, plus _?= naming the user folder.
std::string run_line() { return "run " + (kUser / "uninstall.exe").string() + " [/S] [_?=" + kUser.string() + "]"; }
std::string lock_line() { return "lock " + (kUser / ".velmora-upgrade.lock").string(); }
// After a good run, uninstall.exe is removed while still locked, the lock is released, and only
// then is the folder removed.
const std::vector<std::string> kCleanUp = {"remove uninstall.exe (locked)", "unlock", "rmdir " + kUser.string()};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::function<void(World&)> change;
  std::vector<std::string> log;
  bool migrate_only = false;
};

// An empty expected log means the migration stopped before even trying the lock.
TEST(Migration, EveryStopEndsItQuietlyWithTheLockReleased) {
  const std::vector<std::string> done = concat({lock_line(), "probe velmora.exe", run_line()}, kCleanUp);
  const std::vector<std::string> stopped_after_probe = {lock_line(), "probe velmora.exe", "unlock"};
  // The machine Publisher is compared ignoring case, but a trailing blank in the user Publisher or
  // in DisplayVersion is not trimmed and stops it.
  const Case cases[] = {
      {"migrates", [](World&) {}, done},
      {"no program path", [](World& w) { w.program.reset(); }, {}},
      {"no machine record", [](World& w) { w.machine.reset(); }, {}},
      {"machine record of another product", [](World& w) { (*w.machine)["DisplayName"] = "velmora2"; }, {}},
      {"publisher in capitals", [](World& w) { (*w.machine)["Publisher"] = "VELMORA"; }, done},
      {"relative machine folder", [](World& w) { (*w.machine)["InstallLocation"] = "opt/velmora"; }, {}},
      {"main binary missing", [](World& w) { w.machine->erase("MainBinaryName"); }, {}},
      {"running from elsewhere", [](World& w) { w.program = "/usr/local/bin/velmora.exe"; }, {}},
      {"no user record", [](World& w) { w.user.reset(); }, {}},
      {"newer version", [](World& w) { (*w.user)["DisplayVersion"] = "1.0.4"; }, {}},
      {"version with a blank", [](World& w) { (*w.user)["DisplayVersion"] = "1.0.0 "; }, {}},
      {"no version", [](World& w) { w.user->erase("DisplayVersion"); }, {}},
      {"user record of another publisher", [](World& w) { (*w.user)["Publisher"] = "velmora "; }, {}},
      {"no uninstall string", [](World& w) { w.user->erase("UninstallString"); }, {}},
      {"user folder is the machine folder",
       [](World& w) {
         (*w.user)["InstallLocation"] = kMachine.string();
         // The uninstaller file exists here, so the stop comes from the user folder equalling the
         // machine folder.
         w.files.insert(kMachine / "uninstall.exe");
         (*w.user)["UninstallString"] = (kMachine / "uninstall.exe").string();
       },
       {}},
      {"uninstaller elsewhere", [](World& w) { (*w.user)["UninstallString"] = "/tmp/uninstall.exe"; }, {}},
      {"another migration holds the lock", [](World& w) { w.lock_taken = true; }, {lock_line()}},
      {"old copy gone", [](World& w) { w.probes = {ProbeResult::missing}; }, done},
      {"probe fails", [](World& w) { w.probes = {ProbeResult::failed}; }, stopped_after_probe},
      {"old copy running, cancelled", [](World& w) { w.probes = {ProbeResult::busy}; },
       {lock_line(), "probe velmora.exe", kAskFrench, "unlock"}},
      {"old copy running, retried until it ended",
       [](World& w) {
         // Two busy probes, each answered Retry, then a free one. The French question appears
         // twice before the run.
         w.probes = {ProbeResult::busy, ProbeResult::busy, ProbeResult::free};
         w.answers = {true, true};
       },
       concat({lock_line(), "probe velmora.exe", kAskFrench, "probe velmora.exe", kAskFrench,
               "probe velmora.exe", run_line()},
              kCleanUp)},
      {"old copy running, migrate-only", [](World& w) { w.probes = {ProbeResult::busy}; }, stopped_after_probe, true},
      {"probe fails, migrate-only", [](World& w) { w.probes = {ProbeResult::failed}; }, stopped_after_probe, true},
      {"uninstaller fails", [](World& w) { w.exit_code = 2; },
       {lock_line(), "probe velmora.exe", run_line(), "unlock"}},
      {"uninstaller cannot start", [](World& w) { w.exit_code.reset(); },
       {lock_line(), "probe velmora.exe", run_line(), "unlock"}},
      {"record left behind", [](World& w) { w.uninstaller_removes_record = false; },
       {lock_line(), "probe velmora.exe", run_line(), "unlock"}},
  };
  for (const auto& c : cases) {
    World w;
    testing::FakeAutostart autostart;
    w.autostart = &autostart;
    c.change(w);
    // The same World serves as both the record source and the system.
    migrate_install(w, w, autostart, c.migrate_only);
    EXPECT_EQ(w.log, c.log) << c.name;
    // Each case, finished or stopped, must end with the lock released.
    EXPECT_FALSE(w.locked) << c.name;
  }
}

struct EntryCase {
  const char* name;
  std::optional<std::string> before;
  bool removed_by_uninstaller;
  std::optional<std::string> after;
};

TEST(Migration, TheAutostartEntryComesBackInItsCurrentForm) {
  const std::string current = "\"" + (kMachine / "velmora.exe").string() + "\" --autostart";
  const std::string old_bare = (kUser / "velmora.exe").string();
  // Bare and quoted old paths are restored in the current quoted form with --autostart. An entry
  // with arguments, or one naming another program, is written back as it was.
  const EntryCase cases[] = {
      {"bare old path", old_bare, true, current},
      {"quoted old path", "\"" + old_bare + "\"", true, current},
      {"old path with arguments", "\"" + old_bare + "\" --autostart", true, "\"" + old_bare + "\" --autostart"},
      {"another program", "/usr/bin/other", true, "/usr/bin/other"},
      {"no entry", std::nullopt, true, std::nullopt},
      {"kept by the uninstaller", "\"" + old_bare + "\"", false, "\"" + old_bare + "\""},
  };
  for (const auto& c : cases) {
    World w;
    testing::FakeAutostart autostart;
    autostart.entry = c.before;
    w.autostart = &autostart;
    w.uninstaller_removes_autostart = c.removed_by_uninstaller;
    migrate_install(w, w, autostart, false);
    EXPECT_EQ(autostart.entry, c.after) << c.name;
    bool wrote = false;
    for (const auto& call : autostart.calls) wrote |= call.starts_with("write");
    // Writing happens exactly when an entry existed and the uninstaller removed it. An entry the
    // uninstaller kept is never rewritten.
    EXPECT_EQ(wrote, c.before && c.removed_by_uninstaller) << c.name;
  }
}

TEST(SamePath, ResolvesBothAndComparesTheFinalPaths) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_symlink(dir.path() / "a", dir.path() / "link");
  // The real same_path resolves the symlink and the ".." before comparing.
  EXPECT_TRUE(same_path(dir.path() / "a", dir.path() / "link"));
  EXPECT_TRUE(same_path(dir.path() / "a", dir.path() / "a" / ".." / "a"));
  EXPECT_FALSE(same_path(dir.path() / "a", dir.path()));
  // A path that cannot be resolved does not equal even itself.
  EXPECT_FALSE(same_path(dir.path() / "missing", dir.path() / "missing"));
}

}  // namespace
}  // namespace velmora::main
