#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 64;

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof a.sun_path) throw util::Failure("socket path too long: " + path.string());
  std::memcpy(a.sun_path, path.c_str(), path.native().size() + 1);
  return a;
}

constexpr std::string_view kSocketSuffix = ".sock";

using Clock = std::chrono::steady_clock;

// `unanswered`: the message was read and the copy closed without a word, as
// a running copy of an older kind does once it has shown itself.
enum class Answer { none, unanswered, shown, quitting };

// The pause between a later start's tries.
constexpr std::chrono::milliseconds kPause{100};

// A later start's wait: up to its deadline, unless its caller tells it to
// stop; then it blocks for a pause at most before it asks again.
class Wait {
 public:
  Wait(Clock::time_point deadline, const SingleInstance::StopWaiting& stop) : deadline_(deadline), stop_(stop) {}
  Clock::time_point deadline() const { return deadline_; }
  // Once told, always.
  bool stopped() {
    stopped_ = stopped_ || (stop_ && stop_());
    return stopped_;
  }
  // Up to when the next call that blocks may block.
  Clock::time_point stretch_end() const { return stop_ ? std::min(deadline_, Clock::now() + kPause) : deadline_; }

 private:
  Clock::time_point deadline_;
  const SingleInstance::StopWaiting& stop_;
  bool stopped_ = false;
};

// What the peer writes before it closes, up to the deadline; none when the
// wait is stopped first.
std::optional<std::string> read_until_closed(int fd, Wait& wait) {
  std::string text;
  char buffer[kMaxMessage];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wait.stretch_end() - Clock::now()).count();
    if (left <= 0) return text;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return text;
    if (ready <= 0) {
      if (wait.stopped()) return std::nullopt;
      continue;
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxMessage) return text;
  }
}

// Tells the running copy through its socket. `none`: nobody listens there
// (yet, or any more), or the copy went away without answering.
Answer ask_running_copy(const fs::path& socket_path, Wait& wait) {
  sockaddr_un a = address_of(socket_path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::none;
  // A copy whose queue of connections is full makes connect wait this long.
  const auto left = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(wait.stretch_end() - Clock::now()).count());
  timeval limit{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  Answer answer = Answer::none;
  // The path may come from the data folder: only a copy of this user is told.
  ucred peer{};
  socklen_t size = sizeof peer;
  // The message ends where the writing side closes.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid() &&
      ::send(fd, SingleInstance::kMessage.data(), SingleInstance::kMessage.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(SingleInstance::kMessage.size()) &&
      ::shutdown(fd, SHUT_WR) == 0) {
    const std::optional<std::string> text = read_until_closed(fd, wait);
    if (text && text->empty() && Clock::now() < wait.deadline()) answer = Answer::unanswered;
    if (text == SingleInstance::kShown) answer = Answer::shown;
    if (text == SingleInstance::kQuitting) answer = Answer::quitting;
  }
  ::close(fd);
  return answer;
}

int listen_at(const fs::path& socket_path) {
  sockaddr_un a = address_of(socket_path);
  // A socket file left by a copy that was killed.
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw util::Failure(std::string("socket: ") + std::strerror(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    int e = errno;
    ::close(fd);
    throw util::Failure("cannot listen on " + socket_path.string() + ": " + std::strerror(e));
  }
  return fd;
}

// An open file, closed with its holder unless handed on.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// The lock file of the data folder, the folder made first: however the folder
// is named, this is the same file. Children do not inherit it, or a program
// the copy started would keep the folder after the copy ended.
int open_folder_lock(const fs::path& data_dir) {
  std::error_code ec;
  if (!data_dir.empty()) fs::create_directories(data_dir, ec);
  if (ec) throw util::Failure("cannot create " + data_dir.string() + ": " + ec.message());
  const fs::path path = data_dir / SingleInstance::kFolderLock;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw util::Failure("cannot open " + path.string() + ": " + std::strerror(errno));
  return fd;
}

// Takes the folder's lock: 0 once taken, EWOULDBLOCK while another copy
// holds it, or the error that keeps it from being had at all (ENOLCK on a
// file system without locks).
int lock_folder(int folder_fd) {
  for (;;) {
    if (::flock(folder_fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Where the copy holding the folder's lock listens, once it has written it
// whole: an absolute path and a line end.
std::optional<fs::path> recorded_socket(int folder_fd) {
  char text[sizeof(sockaddr_un::sun_path) + 1];
  const ssize_t n = ::pread(folder_fd, text, sizeof text, 0);
  if (n < 2 || text[0] != '/' || text[n - 1] != '\n') return std::nullopt;
  const std::string_view path(text, static_cast<std::size_t>(n - 1));
  if (path.size() >= sizeof(sockaddr_un::sun_path) || path.find('\0') != path.npos) return std::nullopt;
  return fs::path(path);
}

// Written once this copy listens; a start that cannot read it waits as for a
// copy not listening yet.
void record_socket(int folder_fd, const fs::path& socket_path) {
  std::error_code ec;
  const std::string text = fs::absolute(socket_path, ec).string() + "\n";
  if (ec) return;
  [[maybe_unused]] auto written = ::pwrite(folder_fd, text.data(), text.size(), 0);
}

}  // namespace

struct SingleInstance::Peer {
  SingleInstance* owner;
  int fd;
  std::string received;
  unsigned watch = 0;
  unsigned timer = 0;
};

namespace {

gboolean on_connection(gint, GIOCondition, gpointer data) {
  static_cast<SingleInstance*>(data)->accept_all();
  return G_SOURCE_CONTINUE;
}

gboolean on_peer_data(gint, GIOCondition, gpointer data) {
  auto* p = static_cast<SingleInstance::Peer*>(data);
  p->owner->read_peer(p);
  return G_SOURCE_CONTINUE;  // read_peer removes the source when the peer is done
}

gboolean on_peer_timeout(gpointer data) {
  // A peer that says nothing is dropped.
  auto* p = static_cast<SingleInstance::Peer*>(data);
  p->owner->end_peer(p);
  return G_SOURCE_CONTINUE;  // removed by end_peer
}

}  // namespace

void make_private_folder(const fs::path& dir, unsigned uid) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    throw util::Failure("cannot create " + dir.string() + ": " + std::strerror(errno));
  // Ours alone: a link, or a folder another user made, is not used. Our own
  // folder with a looser mode (made by hand, or by an older version) is mended.
  const util::Failure refused(dir.string() + " is not a private folder of this user");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw refused;
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
  const bool private_now = ours && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  if (!private_now) throw refused;
}

fs::path instance_folder(const fs::path& runtime, const fs::path& short_base, unsigned uid,
                         const std::string& identifier) {
  fs::path dir = runtime / "velmora";
  // Without XDG_RUNTIME_DIR GLib names a folder in the home folder, whose
  // path can be too long for a socket address.
  if ((dir / (identifier + std::string(kSocketSuffix))).native().size() >= sizeof(sockaddr_un::sun_path))
    dir = short_base / ("velmora-" + std::to_string(uid));
  make_private_folder(dir, uid);
  return dir;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier, std::chrono::milliseconds bound,
                                                      const StopWaiting& stop) {
  return claim_at(identifier, nullptr, bound, stop);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier, const fs::path& data_dir,
                                                      std::chrono::milliseconds bound, const StopWaiting& stop) {
  return claim_at(identifier, &data_dir, bound, stop);
}

std::unique_ptr<SingleInstance> SingleInstance::claim_at(const std::string& identifier, const fs::path* data_dir,
                                                         std::chrono::milliseconds bound, const StopWaiting& stop) {
  Fd folder_lock(data_dir ? open_folder_lock(*data_dir) : -1);
  fs::path dir = instance_folder(g_get_user_runtime_dir(), "/tmp", ::getuid(), identifier);
  fs::path lock_path = dir / (identifier + ".lock");
  fs::path socket_path = dir / (identifier + std::string(kSocketSuffix));
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) throw util::Failure("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  // The running copy may hold a lock a moment before it listens, end while
  // we look, or be quitting: it keeps its locks until its process has ended,
  // and we take them then. The folder's lock comes first, so that a copy
  // holding the identifier's lock holds the folder's too, unless it is of an
  // older kind.
  Wait wait(Clock::now() + bound, stop);
  bool folder_held = folder_lock.get() < 0;
  bool quitting = false;
  int unanswered = 0;
  for (;;) {
    if (wait.stopped()) return nullptr;
    if (!folder_held) {
      const int error = lock_folder(folder_lock.get());
      if (error == 0) {
        folder_held = true;
        // What a copy killed here wrote.
        [[maybe_unused]] auto emptied = ::ftruncate(folder_lock.get(), 0);
      } else if (error != EWOULDBLOCK) {
        // Nobody holds it: the start goes on with the identifier's lock alone.
        std::cerr << "velmora: cannot lock the data folder " << data_dir->string() << ": " << std::strerror(error)
                  << std::endl;
        folder_lock.reset();
        folder_held = true;
      }
    }
    Answer answer = Answer::none;
    if (!folder_held) {
      if (const auto at = recorded_socket(folder_lock.get())) answer = ask_running_copy(*at, wait);
    } else if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      const int socket_fd = listen_at(socket_path);
      if (folder_lock.get() >= 0) record_socket(folder_lock.get(), socket_path);
      return std::unique_ptr<SingleInstance>(new SingleInstance(lock.release(), folder_lock.release(), socket_fd));
    } else {
      answer = ask_running_copy(socket_path, wait);
    }
    if (answer == Answer::shown) return nullptr;
    // A copy of ours that ends closes the starts it has not read yet once,
    // and then listens no more; one that reads the message twice without an
    // answer is of an older kind, and has shown itself each time.
    unanswered = answer == Answer::unanswered ? unanswered + 1 : 0;
    if (unanswered == 2) return nullptr;
    quitting = quitting || answer == Answer::quitting;
    const auto now = Clock::now();
    if (now >= wait.deadline()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kPause, wait.deadline() - now));
  }
  const auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
  if (quitting) throw util::Failure("the running copy is still quitting after " + seconds + " s");
  if (!folder_held) throw util::Failure(data_dir->string() + " is in use by a running copy that does not answer");
  throw util::Failure("the running copy does not answer");
}

SingleInstance::~SingleInstance() {
  // Starts that still wait for an answer try again, and find the lock free
  // once this copy has gone.
  while (!peers_.empty()) end_peer(*peers_.begin());
  if (source_) g_source_remove(source_);
  if (socket_fd_ >= 0) ::close(socket_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

void SingleInstance::listen(std::function<bool()> on_second) {
  on_second_ = std::move(on_second);
  if (socket_fd_ >= 0) source_ = g_unix_fd_add(socket_fd_, G_IO_IN, on_connection, this);
}

void SingleInstance::accept_all() {
  for (;;) {
    int fd = ::accept4(socket_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto* p = new Peer{this, fd, {}, 0, 0};
    peers_.insert(p);
    p->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer_data, p);
    p->timer = g_timeout_add(2000, on_peer_timeout, p);
  }
}

void SingleInstance::read_peer(Peer* p) {
  char buffer[kMaxMessage];
  for (;;) {
    ssize_t n = ::read(p->fd, buffer, sizeof buffer);
    if (n > 0) {
      p->received.append(buffer, static_cast<std::size_t>(n));
      if (p->received.size() > kMaxMessage) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    break;  // the end of the message, or an error
  }
  if (p->received == kMessage && on_second_) {
    const std::string_view answer = on_second_() ? kShown : kQuitting;
    // A start of an older kind does not wait for the answer.
    [[maybe_unused]] auto sent = ::send(p->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  end_peer(p);
}

void SingleInstance::end_peer(Peer* p) {
  peers_.erase(p);
  if (p->watch) g_source_remove(p->watch);
  if (p->timer) g_source_remove(p->timer);
  ::close(p->fd);
  delete p;
}

}  // namespace velmora::shell::gtk
