/*
 * Opens a file with O_CREAT|O_EXCL under a fresh random name, writes through its descriptor, and
 * on persist closes it and renames it over the target. The destructor unlinks it while kept_ is
 * false. remove_stale_temp_files deletes only entries whose name has exactly the shape random_name
 * produces, that lstat reports as regular files, and whose mtime is older than the cutoff.
 */
#include "util/temp_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "util/failure.hpp"

namespace velmora::util {

namespace {

[[noreturn]] void fail_errno(int err) { throw Failure(std::strerror(err)); }

constexpr char kPrefix[] = ".tmp";
constexpr std::size_t kRandomChars = 6;

bool is_temp_name(const std::string& name) {
  // Example: ".tmpAb3xZ9" has 4 + 6 = 10 characters and passes; ".tmp-12345" fails at the '-'.
  if (name.size() != sizeof kPrefix - 1 + kRandomChars || name.rfind(kPrefix, 0) != 0) return false;
  for (std::size_t i = sizeof kPrefix - 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string random_name() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomChars];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop asks again until
  // all six are filled.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name = kPrefix;
  // 62 letters and digits; the slight bias of the modulo does not matter for a name.
  for (unsigned char b : bytes) name.push_back(kChars[b % 62]);
  return name;
}

}  // namespace

void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds age) {
  const time_t oldest = std::time(nullptr) - static_cast<time_t>(age.count());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (!is_temp_name(it->path().filename().string())) continue;
    // lstat does not follow links, so a symlink with a temp name is skipped rather than its target
    // removed.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= oldest) continue;
    ::unlink(it->path().c_str());
  }
}

bool write_all(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

TempFile::TempFile(const std::filesystem::path& folder) {
  for (;;) {
    std::filesystem::path candidate = folder / random_name();
    // 0666: the umask gives the file the mode any new file of the user gets.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path_ = std::move(candidate);
      fd_ = fd;
      return;
    }
    // EEXIST means the random name is taken and EINTR interrupted the open; both draw a new name.
    // Any other error throws.
    if (errno != EEXIST && errno != EINTR) fail_errno(errno);
  }
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) ::unlink(path_.c_str());
}

void TempFile::write(std::string_view bytes) {
  if (!write_all(fd_, bytes.data(), bytes.size())) fail_errno(errno);
}

void TempFile::sync() {
  if (::fsync(fd_) != 0) fail_errno(errno);
}

void TempFile::persist(const std::filesystem::path& target) {
  int fd = fd_;
  // fd_ is cleared before close, so the destructor never closes the descriptor again, even when
  // close fails.
  fd_ = -1;
  // A failing close can report a write the disk refused late.
  if (::close(fd) != 0) fail_errno(errno);
  if (::rename(path_.c_str(), target.c_str()) != 0) fail_errno(errno);
  // Only a successful rename stops the destructor from unlinking path_.
  kept_ = true;
}

}  // namespace velmora::util
