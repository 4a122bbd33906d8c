#include "main/migration.hpp"

#include <system_error>

#include "language/language.hpp"

namespace velmora::main {

namespace fs = std::filesystem;

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_old_version(std::string_view v) { return v == "1.0.0" || v == "1.0.1" || v == "1.0.2" || v == "1.0.3"; }

// The remembered autostart entry: its text, and whether it names the old program.
struct KeptEntry {
  std::string text;
  bool names_old_program = false;
};

}  // namespace

std::optional<fs::path> read_install_record(InstallRecord& record) {
  auto location = record.value("InstallLocation");
  if (!location) return std::nullopt;
  fs::path folder(strip_quotes(*location));
  if (!folder.is_absolute()) return std::nullopt;
  for (auto [name, wanted] : {std::pair<std::string_view, std::string_view>{"DisplayName", "velmora"},
                              {"Publisher", "velmora"},
                              {"MainBinaryName", kMainBinary}}) {
    auto v = record.value(name);
    if (!v || !equals_ascii_nocase(*v, wanted)) return std::nullopt;
  }
  return folder;
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void migrate_install(InstallRecords& records, InstallSystem& system, AutostartEntry& autostart, bool migrate_only) {
  // 1-3: only from the per-machine installation.
  auto program = system.program_path();
  if (!program) return;
  fs::path machine_dir;
  {
    auto machine = records.open(InstallScope::machine);
    if (!machine) return;
    auto dir = read_install_record(*machine);
    if (!dir) return;
    machine_dir = *dir;
  }
  if (!system.same_path(*program, machine_dir / kMainBinary)) return;

  // 4-8: a valid per-user record of an old version elsewhere.
  fs::path user_dir;
  {
    auto user = records.open(InstallScope::user);
    if (!user) return;
    auto version = user->value("DisplayVersion");
    if (!version || !is_old_version(*version)) return;
    auto dir = read_install_record(*user);
    if (!dir) return;
    auto uninstall = user->value("UninstallString");
    if (!uninstall) return;
    if (system.same_path(*dir, machine_dir)) return;
    if (!system.same_path(fs::path(strip_quotes(*uninstall)), *dir / kUninstaller)) return;
    user_dir = *dir;
  }

  // 9: from here on every stop releases the lock.
  auto lock = system.lock(user_dir / kUpgradeLock);
  if (!lock) return;

  // 10: the old copy must have ended.
  for (;;) {
    auto probe = system.probe(user_dir / kMainBinary);
    if (probe == ProbeResult::free || probe == ProbeResult::missing) break;
    if (migrate_only || probe != ProbeResult::busy) return;
    std::string code = system.ui_language();
    if (!system.ask_retry(std::string(language::translate(code, kOldCopyRunning)))) return;
  }

  // 11: the autostart entry, to put back if the uninstaller removes it.
  std::optional<KeptEntry> kept;
  if (auto text = autostart.read()) {
    kept = KeptEntry{*text, system.same_path(entry_program(*text), user_dir / kMainBinary)};
  }

  // 12-13: the uninstaller, and its record gone afterwards.
  auto code = system.run(user_dir / kUninstaller, {"/S", "_?=" + user_dir.string()});
  if (!code || *code != 0) return;
  if (records.open(InstallScope::user)) return;

  // 14
  if (kept && !autostart.read()) {
    const std::string_view args[] = {kAutostartArgument};
    autostart.write(kept->names_old_program ? autostart_command(*program, args) : kept->text);
  }

  // 15: the lock file goes before the folder, which is removed only when empty.
  system.remove_file(user_dir / kUninstaller);
  lock.reset();
  system.remove_empty_folder(user_dir);
}

}  // namespace velmora::main
