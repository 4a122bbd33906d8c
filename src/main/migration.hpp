#pragma once
// Moving an older per-user installation out of the way when the program runs
// from the per-machine one: its uninstaller runs silently, its autostart entry
// is kept and its folder removed. The records of installations, the files and
// processes and the question to the user come through interfaces: the Linux
// desktop registers no per-user installations, so there the records are
// never found.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/autostart.hpp"

namespace velmora::main {

enum class InstallScope { machine, user };

// One installation's uninstall record. A value of a non-text type counts as absent.
class InstallRecord {
 public:
  virtual ~InstallRecord() = default;
  virtual std::optional<std::string> value(std::string_view name) = 0;
};

class InstallRecords {
 public:
  virtual ~InstallRecords() = default;
  // None when the record cannot be opened.
  virtual std::unique_ptr<InstallRecord> open(InstallScope scope) = 0;
};

// Where no installation registers itself.
class NoInstallRecords : public InstallRecords {
 public:
  std::unique_ptr<InstallRecord> open(InstallScope) override { return nullptr; }
};

// Held while a migration runs; releasing it deletes the lock file.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class ProbeResult { free, missing, busy, failed };

// The files, processes and the question the migration uses.
class InstallSystem {
 public:
  virtual ~InstallSystem() = default;
  virtual std::optional<std::filesystem::path> program_path() = 0;
  virtual bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
  // An exclusive lock on a file created when missing; none when it is held or cannot be had.
  virtual std::unique_ptr<FileLock> lock(const std::filesystem::path& file) = 0;
  // Whether a program file is in use by a running process.
  virtual ProbeResult probe(const std::filesystem::path& program) = 0;
  // The exit code; none when the program cannot be started.
  virtual std::optional<int> run(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
  virtual void remove_file(const std::filesystem::path& file) = 0;
  virtual void remove_empty_folder(const std::filesystem::path& folder) = 0;
  // The Retry/Cancel question (caption "velmora"); true for Retry.
  virtual bool ask_retry(const std::string& text) = 0;
  // The two-letter language of the user's desktop ("de", "fr", "it", else "en").
  virtual std::string ui_language() = 0;
};

inline constexpr std::string_view kMainBinary = "velmora.exe";
inline constexpr std::string_view kUninstaller = "uninstall.exe";
inline constexpr std::string_view kUpgradeLock = ".velmora-upgrade.lock";
// clang-format off
inline constexpr std::string_view kOldCopyRunning = "Beende die vorherige Version von velmora über das Symbol im Infobereich und wähle «Wiederholen». Offene Entwürfe werden beim Beenden gespeichert.";
// clang-format on

// The installation folder of a valid record (InstallLocation, DisplayName,
// Publisher, MainBinaryName, read in that order); none at the first failure.
std::optional<std::filesystem::path> read_install_record(InstallRecord& record);

// Both paths resolve to their final form and are equal; false when either cannot.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Runs the migration; every failure ends it quietly. In migrate-only mode an
// old copy still running ends it without asking.
void migrate_install(InstallRecords& records, InstallSystem& system, AutostartEntry& autostart, bool migrate_only);

}  // namespace velmora::main
