// One running copy per identifier: the second start reaches the first, a stale
// lock does not stop a start, and only well-formed messages of the same user count.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include "shell/gtk/single_instance.hpp"
#include "util/failure.hpp"
#include "support/temp_dir.hpp"

namespace velmora::shell::gtk {
namespace {

namespace fs = std::filesystem;

// GLib reads the runtime folder once: one private folder for this program.
const fs::path& runtime() {
  static testing::TempDir dir("velmora-runtime");
  static bool set = [] {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    return true;
  }();
  (void)set;
  return dir.path();
}

fs::path socket_of(const std::string& id) { return runtime() / "velmora" / (id + ".sock"); }

// Runs the main loop until `done` or two seconds have passed.
template <typename Done>
void iterate_until(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// Connects and sends `bytes`, then closes.
bool send_raw(const std::string& id, const std::string& bytes) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, socket_of(id).c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

TEST(SingleInstance, ASecondStartReachesTheFirst) {
  runtime();
  auto first = SingleInstance::claim("app.velmora.test-second");
  ASSERT_TRUE(first);
  int seconds = 0;
  first->listen([&] { ++seconds; });
  EXPECT_FALSE(SingleInstance::claim("app.velmora.test-second"));
  iterate_until([&] { return seconds == 1; });
  EXPECT_EQ(seconds, 1);
  // Another identifier is a copy of its own.
  EXPECT_TRUE(SingleInstance::claim("app.velmora.test-other"));
}

TEST(SingleInstance, ALockAndSocketLeftByAKilledCopyDoNotStopTheStart) {
  runtime();
  const std::string id = "app.velmora.test-stale";
  fs::create_directories(runtime() / "velmora");
  fs::permissions(runtime() / "velmora", fs::perms::owner_all);
  std::ofstream(runtime() / "velmora" / (id + ".lock")).put('x');
  // A socket file that nobody listens on any more.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, socket_of(id).c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  auto instance = SingleInstance::claim(id);
  ASSERT_TRUE(instance);
  int seconds = 0;
  instance->listen([&] { ++seconds; });
  EXPECT_FALSE(SingleInstance::claim(id));
  iterate_until([&] { return seconds == 1; });
  EXPECT_EQ(seconds, 1);
}

TEST(SingleInstance, OnlyTheExactMessageCounts) {
  runtime();
  const std::string id = "app.velmora.test-messages";
  auto instance = SingleInstance::claim(id);
  ASSERT_TRUE(instance);
  int seconds = 0;
  instance->listen([&] { ++seconds; });
  const std::string message(SingleInstance::kMessage);
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"hello\n", 0},
      {message.substr(0, message.size() - 1), 0},
      {message + message, 0},
      {std::string(100000, 'x'), 0},
      {message, 1},
  };
  for (const auto& [bytes, expected] : cases) {
    seconds = 0;
    ASSERT_TRUE(send_raw(id, bytes) || bytes.size() > 64);
    // A second, well-formed message shows the first was handled.
    ASSERT_TRUE(send_raw(id, message));
    iterate_until([&] { return seconds >= expected + 1; });
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(seconds, expected + 1) << bytes.substr(0, 20);
  }
}

TEST(SingleInstance, AMessageFromAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
  runtime();
  const std::string id = "app.velmora.test-other-user";
  auto instance = SingleInstance::claim(id);
  ASSERT_TRUE(instance);
  int seconds = 0;
  instance->listen([&] { ++seconds; });
  // Let the other user reach the socket at all.
  chmod(runtime().c_str(), 0755);
  chmod((runtime() / "velmora").c_str(), 0755);
  chmod(socket_of(id).c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(send_raw(id, std::string(SingleInstance::kMessage)) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod((runtime() / "velmora").c_str(), 0700);
  chmod(runtime().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not send";
  iterate_until([&] { return seconds > 0; });
  EXPECT_EQ(seconds, 0);
}

TEST(SingleInstance, AStartWhileTheRunningCopyQuitsBecomesTheRunningCopy) {
  runtime();
  const std::string id = "app.velmora.test-quitting";
  auto ending = SingleInstance::claim(id);
  ASSERT_TRUE(ending);
  int seconds = 0;
  ending->listen([&] { ++seconds; });
  ending->release();
  auto next = SingleInstance::claim(id);
  ASSERT_TRUE(next) << "the start was handed to the copy that is ending";
  int next_seconds = 0;
  next->listen([&] { ++next_seconds; });
  EXPECT_FALSE(ending->reclaim());  // called off too late: the new copy runs
  EXPECT_FALSE(SingleInstance::claim(id));
  iterate_until([&] { return next_seconds == 1; });
  EXPECT_EQ(next_seconds, 1);
  EXPECT_EQ(seconds, 0);
  // Called off while no other copy started: it is the running copy again.
  next->release();
  next.reset();
  ASSERT_TRUE(ending->reclaim());
  EXPECT_FALSE(SingleInstance::claim(id));
  iterate_until([&] { return seconds == 1; });
  EXPECT_EQ(seconds, 1);
}

// The folder of the lock and the socket: ours is made or mended to be
// private, a link or a file is refused; a runtime folder whose socket path
// would be too long gives way to a short folder named by the user id.
TEST(SingleInstance, InstanceFolder) {
  testing::TempDir base("velmora-folders");
  const unsigned me = getuid();
  const fs::path runtime = base.path() / "run", shorter = base.path() / "tmp";
  const fs::path long_runtime = base.path() / std::string(100, 'h');
  const fs::path usual = runtime / "velmora", fallback = shorter / ("velmora-" + std::to_string(me));
  const std::string id = "app.velmora.profile.bacfb7162b3c70bc";
  enum class Before { missing, private_folder, loose_folder, link, file };
  const struct {
    const char* what;
    fs::path runtime;
    Before before;
    unsigned uid;
    std::optional<fs::path> expected;  // none: refused
  } cases[] = {
      {"missing", runtime, Before::missing, me, usual},
      {"private", runtime, Before::private_folder, me, usual},
      {"ours with mode 0755", runtime, Before::loose_folder, me, usual},
      {"another user's", runtime, Before::loose_folder, me + 1, std::nullopt},
      {"a link to a private folder", runtime, Before::link, me, std::nullopt},
      {"a file", runtime, Before::file, me, std::nullopt},
      {"runtime path too long", long_runtime, Before::missing, me, fallback},
      {"too long, short folder is a link", long_runtime, Before::link, me, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base.path() / "run");
    fs::remove_all(shorter);
    fs::remove_all(long_runtime);
    fs::create_directories(shorter);
    const bool falls_back = c.runtime == long_runtime;
    const fs::path at = falls_back ? fallback : c.runtime / "velmora";
    fs::create_directories(at.parent_path());
    switch (c.before) {
      case Before::missing: break;
      case Before::private_folder: ASSERT_EQ(mkdir(at.c_str(), 0700), 0); break;
      case Before::loose_folder: ASSERT_EQ(mkdir(at.c_str(), 0700), 0); ASSERT_EQ(chmod(at.c_str(), 0755), 0); break;
      case Before::link:
        fs::create_directories(base.path() / "elsewhere");
        fs::permissions(base.path() / "elsewhere", fs::perms::owner_all);
        fs::create_directory_symlink(base.path() / "elsewhere", at);
        break;
      case Before::file: std::ofstream(at).put('x'); break;
    }
    if (!c.expected) {
      EXPECT_THROW(instance_folder(c.runtime, shorter, c.uid, id), util::Failure);
      struct stat st {};
      if (c.before == Before::loose_folder && lstat(at.c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0755u);  // another user's folder is left alone
      }
      continue;
    }
    EXPECT_EQ(instance_folder(c.runtime, shorter, c.uid, id), *c.expected);
    struct stat st {};
    ASSERT_EQ(lstat(c.expected->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_LT((*c.expected / (id + ".sock")).native().size(), sizeof(sockaddr_un::sun_path));
  }
}

TEST(SingleInstance, AFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to make a folder of another user";
  runtime();
  fs::path folder = runtime() / "velmora";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_THROW(SingleInstance::claim("app.velmora.test-foreign"), util::Failure);
  ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace velmora::shell::gtk
