#include "main/install_system.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/store.hpp"

extern char** environ;

namespace velmora::main {

namespace fs = std::filesystem;

std::optional<fs::path> running_program_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // A package upgrade replaces the file under a running program.
  std::string text = exe.string();
  constexpr std::string_view deleted = " (deleted)";
  if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
  return fs::path(text);
}

namespace {

class PosixLock : public FileLock {
 public:
  PosixLock(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLock() override {
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  fs::path path_;
};

}  // namespace

std::optional<fs::path> PosixInstallSystem::program_path() { return running_program_path(); }

bool PosixInstallSystem::same_path(const fs::path& a, const fs::path& b) { return main::same_path(a, b); }

std::unique_ptr<FileLock> PosixInstallSystem::lock(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  // A holder that released in between unlinked the file we opened: ours must still be the one named.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(file.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd, file);
}

ProbeResult PosixInstallSystem::probe(const fs::path& program) {
  int fd = ::open(program.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    ::close(fd);
    return ProbeResult::free;
  }
  if (errno == ENOENT) return ProbeResult::missing;
  // Only a file being executed is in use; a file we may not write is no sign of a running copy.
  return errno == ETXTBSY ? ProbeResult::busy : ProbeResult::failed;
}

std::optional<int> PosixInstallSystem::run(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

void PosixInstallSystem::remove_file(const fs::path& file) { ::unlink(file.c_str()); }

void PosixInstallSystem::remove_empty_folder(const fs::path& folder) { ::rmdir(folder.c_str()); }

bool PosixInstallSystem::ask_retry(const std::string& text) { return prompt_ && prompt_(text, ui_language()); }

std::string PosixInstallSystem::ui_language() { return store::locale_code(store::system_language_from_env()); }

}  // namespace velmora::main
