// The migration's files and processes on this system.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "main/install_system.hpp"
#include "support/temp_dir.hpp"

// The process environment, passed unchanged to the spawned child.
extern char** environ;

namespace velmora::main {
namespace {

namespace fs = std::filesystem;

TEST(PosixInstallSystem, ALockIsExclusiveAndItsFileGoesWithIt) {
  testing::TempDir dir;
  PosixInstallSystem system(nullptr);
  fs::path file = dir.path() / ".velmora-upgrade.lock";
  // lock returns an owning handle that tests as true. While the first one is held a second lock
  // fails, and releasing it deletes the file. A lock in a missing folder fails.
  auto first = system.lock(file);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(system.lock(file));
  first.reset();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(system.lock(file));
  EXPECT_FALSE(system.lock(dir.path() / "missing" / "lock"));
}

TEST(PosixInstallSystem, AProgramBeingRunIsBusy) {
  testing::TempDir dir;
  PosixInstallSystem system(nullptr);
  fs::path copy = dir.path() / "velmora.exe";
  // A real executable copy is used, so probe reports free while idle, missing when absent, and
  // busy while a process runs it.
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_EQ(system.probe(copy), ProbeResult::free);
  EXPECT_EQ(system.probe(dir.path() / "gone.exe"), ProbeResult::missing);

  pid_t pid = 0;
  std::string program = copy.string(), seconds = "30";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // The kernel maps the file once the program runs.
  ProbeResult running = ProbeResult::free;
  // Polls up to 100 times, 10 ms apart, about one second in all, until the child has the file in
  // use.
  for (int i = 0; i < 100 && running != ProbeResult::busy; ++i) {
    running = system.probe(copy);
    if (running != ProbeResult::busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child is killed and reaped before the checks, so it never outlives a failed assertion;
  // afterwards the file is free again.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(running, ProbeResult::busy);
  EXPECT_EQ(system.probe(copy), ProbeResult::free);
}

TEST(PosixInstallSystem, RunsAProgramWithItsArgumentsAsTheyAre) {
  testing::TempDir dir;
  PosixInstallSystem system(nullptr);
  fs::path script = dir.path() / "uninstall.exe";
  fs::path out = dir.path() / "args";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << "'\nexit 3\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  // Each argument reaches the script unsplit, spaces and ";" included, and run returns the
  // script's exit status 3. A missing program makes run return a false value.
  EXPECT_EQ(system.run(script, {"/S", "_?=" + dir.path().string() + "/a b;c"}), 3);
  std::ifstream in(out);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "/S");
  EXPECT_EQ(second, "_?=" + dir.path().string() + "/a b;c");
  EXPECT_FALSE(system.run(dir.path() / "missing.exe", {}));
}

TEST(PosixInstallSystem, OnlyAnEmptyFolderIsRemoved) {
  testing::TempDir dir;
  PosixInstallSystem system(nullptr);
  fs::create_directories(dir.path() / "full");
  std::ofstream(dir.path() / "full" / "left").put('x');
  fs::create_directories(dir.path() / "empty");
  // A folder that still holds a file is left in place.
  system.remove_empty_folder(dir.path() / "full");
  system.remove_empty_folder(dir.path() / "empty");
  EXPECT_TRUE(fs::exists(dir.path() / "full" / "left"));
  EXPECT_FALSE(fs::exists(dir.path() / "empty"));
}

}  // namespace
}  // namespace velmora::main
