// Loaded into the program by desktop tests (LD_PRELOAD): the data folder's
// lock file behaves as on a file system without locks, flock failing with
// ENOLCK. The program's own children (the web processes) do not load it.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/folder_lock_file.hpp"

namespace {
[[gnu::constructor]] void only_this_process() { ::unsetenv("LD_PRELOAD"); }
}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  if (velmora::testing::is_folder_lock_file(fd)) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
