#pragma once
// A file written in full beside its target and only then moved over it, so a
// failed write never leaves a damaged target. The file is named ".tmp" and six
// random letters or digits, created new (never opened if it exists) with the
// usual mode under the umask, and removed unless it was moved into place.
#include <chrono>
#include <filesystem>
#include <string_view>

namespace velmora::util {

class TempFile {
 public:
  // Creates the file in `folder`; fails with the system's message.
  explicit TempFile(const std::filesystem::path& folder);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes every byte; fails with the system's message.
  void write(std::string_view bytes);
  // Flushes the file to the disk; fails with the system's message.
  void sync();
  // Closes the file and moves it over `target`, replacing an existing file.
  // After a failure the file is still removed with the object.
  void persist(const std::filesystem::path& target);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Removes the temporary files in `folder` (regular files, never links) that
// nobody changed for longer than `age`: what an interrupted writer left behind.
// Failures are ignored; the next call tries again.
void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds age);

// Writes all of `bytes` to `fd`, retrying short writes; false with errno set.
bool write_all(int fd, const void* bytes, std::size_t size);

}  // namespace velmora::util
