#pragma once
// The migration's files and processes on this system: the running program
// from /proc, an flock'ed lock file removed on release, a program file that
// is being executed answers ETXTBSY when opened for writing, the uninstaller
// started without a shell and waited for.
#include <functional>

#include "main/migration.hpp"

namespace velmora::main {

// The running program's file; a file replaced since the start keeps its path.
std::optional<std::filesystem::path> running_program_path();

class PosixInstallSystem : public InstallSystem {
 public:
  // `prompt` asks Retry/Cancel with a text in a language ("de", "fr", "it", "en").
  using Prompt = std::function<bool(const std::string& text, const std::string& language)>;
  explicit PosixInstallSystem(Prompt prompt) : prompt_(std::move(prompt)) {}

  std::optional<std::filesystem::path> program_path() override;
  bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) override;
  std::unique_ptr<FileLock> lock(const std::filesystem::path& file) override;
  ProbeResult probe(const std::filesystem::path& program) override;
  std::optional<int> run(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  void remove_file(const std::filesystem::path& file) override;
  void remove_empty_folder(const std::filesystem::path& folder) override;
  bool ask_retry(const std::string& text) override;
  std::string ui_language() override;

 private:
  Prompt prompt_;
};

}  // namespace velmora::main
