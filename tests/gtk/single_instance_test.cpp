// One running copy per identifier and per data folder however it is named:
// the second start reaches the first, a stale lock does not stop a start, only
// well-formed messages of the same user count, and a start during a quit waits
// for the quitting copy to end unless told to stop waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "shell/gtk/single_instance.hpp"
#include "util/failure.hpp"
#include "support/folder_lock_file.hpp"
#include "support/temp_dir.hpp"

// The folder's lock as a file system without locks gives it: while set, flock
// on a file named as the folder's lock fails with this error (EINTR only once).
static std::atomic<int> folder_lock_error{0};

extern "C" int flock(int fd, int operation) noexcept {
  const int error = folder_lock_error.load();
  if (error != 0 && velmora::testing::is_folder_lock_file(fd)) {
    if (error == EINTR) folder_lock_error = 0;
    errno = error;
    return -1;
  }
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}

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

// A later start, on a thread of its own while this one runs the main loop,
// where the running copy answers.
template <typename Claim>
std::unique_ptr<SingleInstance> beside(Claim claim) {
  auto start = std::async(std::launch::async, claim);
  while (start.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  return start.get();
}

std::unique_ptr<SingleInstance> start_beside(const std::string& id,
                                             std::chrono::milliseconds bound = SingleInstance::kWaitBound) {
  return beside([&] { return SingleInstance::claim(id, bound); });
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
  first->listen([&] {
    ++seconds;
    return true;
  });
  // It ends once the first copy has taken it on.
  EXPECT_FALSE(start_beside("app.velmora.test-second"));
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
  instance->listen([&] {
    ++seconds;
    return true;
  });
  EXPECT_FALSE(start_beside(id));
  EXPECT_EQ(seconds, 1);
}

TEST(SingleInstance, OnlyTheExactMessageCounts) {
  runtime();
  const std::string id = "app.velmora.test-messages";
  auto instance = SingleInstance::claim(id);
  ASSERT_TRUE(instance);
  int seconds = 0;
  instance->listen([&] {
    ++seconds;
    return true;
  });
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
  instance->listen([&] {
    ++seconds;
    return true;
  });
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

// A start that reaches a quitting copy is told so and waits: it never runs
// beside that copy, also while the copy's loop has stopped for its last
// writes, and also when it names the copy's data folder another way. Once the
// copy's process has ended, the start is the running copy.
TEST(SingleInstance, AStartDuringAQuitWaitsForTheQuittingCopyToEnd) {
  runtime();
  testing::TempDir base("velmora-quitting");
  const fs::path folder = base.path() / "data";
  using Claim = std::function<std::unique_ptr<SingleInstance>()>;
  const std::string id = "app.velmora.test-quitting";
  const struct {
    const char* what;
    Claim first, start, third;
  } cases[] = {
      {"the same identifier", [&] { return SingleInstance::claim(id); }, [&] { return SingleInstance::claim(id); },
       [&] { return SingleInstance::claim(id); }},
      {"another name of the data folder", [&] { return SingleInstance::claim(id + "-folder", folder); },
       [&] { return SingleInstance::claim(id + "-slash", folder.string() + "/"); },
       [&] { return SingleInstance::claim(id + "-third", folder); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto quitting = c.first();
    ASSERT_TRUE(quitting);
    int asked = 0;
    quitting->listen([&] {
      ++asked;
      return false;
    });
    auto start = std::async(std::launch::async, c.start);
    iterate_until([&] { return asked >= 2; });  // told, and asking again
    ASSERT_GE(asked, 2);
    EXPECT_EQ(start.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the start ended or ran beside a quitting copy";
    quitting.reset();
    auto next = start.get();
    ASSERT_TRUE(next);
    int seconds = 0;
    next->listen([&] {
      ++seconds;
      return true;
    });
    EXPECT_FALSE(beside(c.third));
    EXPECT_EQ(seconds, 1);
  }
}

// A waiting start is taken on by a copy whose quit is called off; a quit that
// outlasts the start's bound ends the start with a message, never beside the copy.
TEST(SingleInstance, AWaitingStartIsTakenOnOrGivesUpAtItsBound) {
  runtime();
  const struct {
    const char* what;
    int quitting_answers;
    std::chrono::milliseconds bound;
    std::optional<std::string> error;
  } cases[] = {
      {"the quit is called off", 3, SingleInstance::kWaitBound, std::nullopt},
      {"the quit never ends", 1 << 30, std::chrono::seconds(1), "the running copy is still quitting after 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "app.velmora.test-waiting";
    auto running = SingleInstance::claim(id);
    ASSERT_TRUE(running);
    int asked = 0;
    running->listen([&] { return ++asked > c.quitting_answers; });
    std::optional<std::string> error;
    try {
      EXPECT_FALSE(start_beside(id, c.bound));
    } catch (const util::Failure& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    if (!c.error) {
      EXPECT_EQ(asked, c.quitting_answers + 1);
    }
  }
}

// A start told to stop waiting (the system asked it to end) gets no instance
// and no error, whether the copy it waits for answers that it is quitting or
// never answers (its loop has ended, its process not yet). Told so before it
// tries, it takes nothing, not even a lock that is free.
TEST(SingleInstance, AStartToldToStopWaitingEndsWithoutTheInstance) {
  runtime();
  const std::string id = "app.velmora.test-stop";
  fs::create_directories(runtime() / "velmora");
  fs::permissions(runtime() / "velmora", fs::perms::owner_all);
  enum class Copy { quitting, loop_ended, none };
  const struct {
    const char* what;
    Copy copy;
  } cases[] = {
      {"told while the copy answers it is quitting", Copy::quitting},
      {"told while it waits for an answer that never comes", Copy::loop_ended},
      {"told before it tries, with no copy running", Copy::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SingleInstance> running;
    std::atomic<int> asked{0};
    int lock_fd = -1, listener = -1;
    SingleInstance::StopWaiting stop;
    switch (c.copy) {
      case Copy::quitting:
        running = SingleInstance::claim(id);
        ASSERT_TRUE(running);
        running->listen([&] {
          ++asked;
          return false;
        });
        stop = [&] { return asked > 0; };
        break;
      case Copy::loop_ended: {
        // The lock held, the socket taking connections, nobody reading them.
        lock_fd = open((runtime() / "velmora" / (id + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
        unlink(socket_of(id).c_str());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, socket_of(id).c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 8), 0);
        // Once the start has connected and waits for the answer.
        stop = [&] {
          pollfd p{listener, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        };
        break;
      }
      case Copy::none:
        unlink(socket_of(id).c_str());
        stop = [] { return true; };
        break;
    }
    std::optional<std::string> error;
    std::unique_ptr<SingleInstance> start;
    try {
      start = beside([&] { return SingleInstance::claim(id, std::chrono::seconds(5), stop); });
    } catch (const util::Failure& e) {
      error = e.what();
    }
    EXPECT_FALSE(start);
    EXPECT_EQ(error, std::nullopt);
    if (c.copy == Copy::none) {
      EXPECT_FALSE(fs::exists(socket_of(id))) << "the start took the free lock";
    }
    if (listener >= 0) close(listener);
    if (lock_fd >= 0) close(lock_fd);
  }
}

// A copy of an older kind reads the message, shows its panel and closes
// without an answer: the start ends after telling it, rather than telling it
// again and again until its bound runs out.
TEST(SingleInstance, ACopyOfAnOlderKindTakesTheStartWithoutAnAnswer) {
  runtime();
  const std::string id = "app.velmora.test-older";
  fs::create_directories(runtime() / "velmora");
  const fs::path lock = runtime() / "velmora" / (id + ".lock");
  int lock_fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  unlink(socket_of(id).c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, socket_of(id).c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  std::atomic<int> told{0};
  std::atomic<bool> stop{false};
  std::thread older([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::string text;
      char buffer[64];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
      if (text == SingleInstance::kMessage) ++told;
      close(fd);
    }
  });
  std::optional<std::string> error;
  std::unique_ptr<SingleInstance> start;
  try {
    start = SingleInstance::claim(id, std::chrono::seconds(5));
  } catch (const util::Failure& e) {
    error = e.what();
  }
  stop = true;
  older.join();
  close(listener);
  close(lock_fd);
  EXPECT_FALSE(start);
  EXPECT_EQ(error, std::nullopt);
  EXPECT_GE(told.load(), 1);
  EXPECT_LE(told.load(), 2) << "the older copy was told again and again";
}

// Names of one data folder that give another identifier.
enum class Spelling { same, trailing_slash, link, relative };

fs::path spelled(const fs::path& folder, Spelling spelling, const fs::path& links) {
  switch (spelling) {
    case Spelling::same: return folder;
    case Spelling::trailing_slash: return folder.string() + "/";
    case Spelling::link: {
      const fs::path link = links / "link";
      fs::remove(link);
      fs::create_directory_symlink(folder, link);
      return link;
    }
    case Spelling::relative: return fs::relative(folder);
  }
  return folder;
}

// A start on the data folder of a running copy reaches that copy, however it
// names the folder and whatever identifier that name gives; with the
// identifier alone it would run beside the copy.
TEST(SingleInstance, AnyNameOfTheDataFolderReachesTheCopyOnIt) {
  runtime();
  testing::TempDir base("velmora-names");
  const fs::path folder = base.path() / "data";
  const struct {
    const char* what;
    Spelling spelling;
  } cases[] = {
      {"the same name, so the same identifier", Spelling::same},
      {"a trailing slash", Spelling::trailing_slash},
      {"a link to the folder", Spelling::link},
      {"a relative path", Spelling::relative},
  };
  const std::string first_id = "app.velmora.test-folder-first";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = SingleInstance::claim(first_id, folder);
    ASSERT_TRUE(first);
    int seconds = 0;
    first->listen([&] {
      ++seconds;
      return true;
    });
    const fs::path name = spelled(folder, c.spelling, base.path());
    const std::string id =
        c.spelling == Spelling::same ? first_id : "app.velmora.test-folder-" + std::to_string(n++);
    EXPECT_FALSE(beside([&] { return SingleInstance::claim(id, name); }));
    EXPECT_EQ(seconds, 1);
  }
}

// A folder held by a copy this start cannot tell (it wrote no socket, one
// nobody listens on, text that is no path, or one of another user) ends the
// start at its bound with a message, never beside that copy.
TEST(SingleInstance, AFolderHeldByACopyOutOfReachEndsTheStart) {
  runtime();
  testing::TempDir base("velmora-held");
  fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path folder = base.path() / "data";
  const fs::path dead = base.path() / "dead.sock";
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, dead.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  const struct {
    const char* what;
    std::string record;
    bool other_user;
  } cases[] = {
      {"nothing written", "", false},
      {"a socket nobody listens on", dead.string() + "\n", false},
      {"a relative path", "velmora.sock\n", false},
      {"a path cut short", dead.string(), false},
      {"a copy of another user", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_user && geteuid() != 0) {
      std::printf("skipped: needs to start a process as another user\n");
      continue;
    }
    fs::create_directories(folder);
    int held = open((folder / SingleInstance::kFolderLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::string record = c.record;
    pid_t child = -1;
    if (c.other_user) {
      // Listens where this user's start could reach it, and would answer.
      const fs::path shared = base.path() / "shared";
      fs::create_directories(shared);
      fs::permissions(shared, fs::perms::all);
      const fs::path at = shared / "other.sock";
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      child = fork();
      if (child == 0) {
        close(ready[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, at.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) _exit(3);
        [[maybe_unused]] auto w = write(ready[1], "x", 1);
        for (;;) {
          int peer = accept(fd, nullptr, nullptr);
          char buffer[64];
          while (read(peer, buffer, sizeof buffer) > 0) {
          }
          [[maybe_unused]] auto sent = write(peer, SingleInstance::kShown.data(), SingleInstance::kShown.size());
          close(peer);
        }
      }
      close(ready[1]);
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's copy did not listen";
      close(ready[0]);
      record = at.string() + "\n";
    }
    ASSERT_EQ(pwrite(held, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
    std::optional<std::string> error;
    std::unique_ptr<SingleInstance> start;
    try {
      start = SingleInstance::claim("app.velmora.test-held", folder.string() + "/", std::chrono::seconds(1));
    } catch (const util::Failure& e) {
      error = e.what();
    }
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(held);
    EXPECT_FALSE(start);
    EXPECT_EQ(error, folder.string() + "/ is in use by a running copy that does not answer");
    fs::remove_all(folder);
  }
}

// The folder's lock: a folder not there yet is made first; one that cannot be
// made ends the start; a program the copy started does not keep the folder
// once the copy has gone.
TEST(SingleInstance, TheFolderLockFromMakingToTheCopysEnd) {
  runtime();
  testing::TempDir base("velmora-make");
  const fs::path folder = base.path() / "not" / "yet";
  auto first = SingleInstance::claim("app.velmora.test-made", folder);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::is_regular_file(folder / SingleInstance::kFolderLock));

  pid_t child = fork();
  if (child == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  first.reset();
  std::unique_ptr<SingleInstance> next;
  std::optional<std::string> error;
  try {
    next = SingleInstance::claim("app.velmora.test-made-again", folder.string() + "/", std::chrono::seconds(10));
  } catch (const util::Failure& e) {
    error = e.what();
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(next) << "the started program kept the folder: " << error.value_or("");

  std::ofstream(base.path() / "file").put('x');
  EXPECT_THROW(SingleInstance::claim("app.velmora.test-unmade", base.path() / "file" / "data"), util::Failure);
}

// A folder lock that cannot be had at all (ENOLCK: a file system without
// locks) is no copy holding the folder: the start goes on with the
// identifier's lock alone and says why. EINTR is only tried again.
TEST(SingleInstance, AFolderLockThatCannotBeHadDoesNotStopTheStart) {
  runtime();
  testing::TempDir base("velmora-no-locks");
  const fs::path folder = base.path() / "data";
  const struct {
    const char* what;
    int error;
    bool folder_locked;
  } cases[] = {
      {"no locks on this file system", ENOLCK, false},
      {"a signal", EINTR, true},
  };
  const std::string id = "app.velmora.test-no-locks";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder_lock_error = c.error;
    ::testing::internal::CaptureStderr();
    std::unique_ptr<SingleInstance> first;
    std::optional<std::string> error;
    try {
      first = SingleInstance::claim(id, folder, std::chrono::seconds(2));
    } catch (const util::Failure& e) {
      error = e.what();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first) << error.value_or("");
    EXPECT_EQ(said, c.folder_locked ? ""
                                    : "velmora: cannot lock the data folder " + folder.string() + ": " +
                                          std::strerror(c.error) + "\n");
    int seconds = 0;
    first->listen([&] {
      ++seconds;
      return true;
    });
    // A later start on the same identifier reaches it either way; under
    // another one only through the folder's lock.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(beside([&] { return SingleInstance::claim(id, folder); }));
    EXPECT_EQ(seconds, 1);
    if (c.folder_locked) {
      EXPECT_FALSE(beside([&] { return SingleInstance::claim(id + "-other", folder); }));
      EXPECT_EQ(seconds, 2);
    }
    ::testing::internal::GetCapturedStderr();
    folder_lock_error = 0;
  }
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
