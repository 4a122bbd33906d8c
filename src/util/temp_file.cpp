#include "util/temp_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/failure.hpp"

namespace velmora::util {

namespace {

[[noreturn]] void fail_errno(int err) { throw Failure(std::strerror(err)); }

std::string random_name() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name = ".tmp";
  // 62 letters and digits; the slight bias of the modulo does not matter for a name.
  for (unsigned char b : bytes) name.push_back(kChars[b % 62]);
  return name;
}

}  // namespace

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
  fd_ = -1;
  // A failing close can report a write the disk refused late.
  if (::close(fd) != 0) fail_errno(errno);
  if (::rename(path_.c_str(), target.c_str()) != 0) fail_errno(errno);
  kept_ = true;
}

}  // namespace velmora::util
