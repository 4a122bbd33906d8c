#pragma once
// For tests that make the data folder's lock fail as a file system without
// locks does: whether an open file is a data folder's lock file.
#include <unistd.h>

#include <string>
#include <string_view>

#include "shell/gtk/single_instance.hpp"

namespace velmora::testing {

inline bool is_folder_lock_file(int fd) {
  char name[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
  const std::string_view path(name, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.ends_with("/" + std::string(shell::gtk::SingleInstance::kFolderLock));
}

}  // namespace velmora::testing
