// Memory of a process and all its descendants, for bench/memory.sh:
//   - PSS, each process's share of the pages it maps (smaps_rollup);
//   - unique pages, every physical page the tree maps counted once, which is
//     what the tree would take with nothing else on the machine sharing its
//     libraries (needs the page frame numbers, that is root; "-" without).
// Prints "<pss kB> <unique kB>", then one line per process to stderr.
//   bench_tree_memory <pid>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<int> children(int pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (int child; in >> child;) out.push_back(child);
  }
  return out;
}

std::string name_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

long pss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::strtol(line.c_str() + 4, nullptr, 10);
  return 0;
}

uint64_t page_size() {
  static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Adds the page frames the process has present to seen; returns how many were
// new, or -1 when the frames are hidden from us.
long add_frames(int pid, std::unordered_set<uint64_t>& seen) {
  const std::string base = "/proc/" + std::to_string(pid);
  int fd = open((base + "/pagemap").c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::ifstream maps(base + "/maps");
  long fresh = 0;
  bool hidden = true;
  std::vector<uint64_t> entries;
  for (std::string line; std::getline(maps, line);) {
    uint64_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    range >> std::hex >> from >> dash >> to;
    if (line.find("[vsyscall]") != std::string::npos) continue;
    const uint64_t pages = (to - from) / page_size();
    // Reserved address space (JavaScriptCore's cages) runs to gigabytes: read it in slices.
    for (uint64_t done = 0; done < pages;) {
      const uint64_t n = std::min<uint64_t>(pages - done, 1 << 16);
      entries.resize(n);
      const off_t at = static_cast<off_t>((from / page_size() + done) * 8);
      if (pread(fd, entries.data(), n * 8, at) != static_cast<ssize_t>(n * 8)) break;
      for (uint64_t e : entries) {
        if (!(e >> 63)) continue;  // not present
        const uint64_t frame = e & ((uint64_t{1} << 55) - 1);
        if (frame == 0) continue;
        hidden = false;
        if (seen.insert(frame).second) ++fresh;
      }
      done += n;
    }
  }
  close(fd);
  return hidden ? -1 : fresh;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_tree_memory <pid>\n";
    return 2;
  }
  std::vector<int> todo{std::atoi(argv[1])}, tree;
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    tree.push_back(pid);
    for (int child : children(pid)) todo.push_back(child);
  }
  std::unordered_set<uint64_t> seen;
  long pss = 0;
  bool unique_known = true;
  for (int pid : tree) {
    const long p = pss_kb(pid);
    const long fresh = add_frames(pid, seen);
    unique_known = unique_known && fresh >= 0;
    pss += p;
    std::cerr << "  " << pid << " " << name_of(pid) << ": PSS " << p << " kB, new unique "
              << (fresh >= 0 ? std::to_string(fresh * page_size() / 1024) + " kB" : "-") << "\n";
  }
  std::cout << pss << " " << (unique_known ? std::to_string(seen.size() * page_size() / 1024) : "-") << "\n";
  return 0;
}
