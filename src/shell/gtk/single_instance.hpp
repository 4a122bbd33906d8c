#pragma once
// One running copy per application identifier: the first start holds a lock
// file and listens on a socket, both in a private folder of the user
// (`instance_folder`); a later start finds the lock taken, tells the running
// copy through the socket and ends once that copy answers that it showed
// itself. A copy that is quitting answers so instead and keeps its lock until
// its process ends: the later start waits for the lock and then becomes the
// running copy, so no two copies ever use the same data at once. Messages
// from another user or of another form are ignored.
//
// The identifier is only a name: a start with another runtime folder, or a
// copy of an older kind that made it from the data folder as written, has
// another one. So the running copy also holds a lock file in the data folder
// itself, where it writes the path of its socket; a later start that finds
// that lock taken tells the copy there, as above.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace velmora::shell::gtk {

// Makes `dir` a private folder of user `uid`: made when missing, its mode set
// to 0700 when it is that user's own. Throws util::Failure for a link, a file
// or a folder of another user.
void make_private_folder(const std::filesystem::path& dir, unsigned uid);

// Where the lock and the socket of `identifier` live: "velmora" in the user's
// runtime folder, or "velmora-<uid>" in `short_base` when that path is too
// long for a socket address; made private as above.
std::filesystem::path instance_folder(const std::filesystem::path& runtime, const std::filesystem::path& short_base,
                                      unsigned uid, const std::string& identifier);

class SingleInstance {
 public:
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // How long a later start waits for the running copy to answer, or for a
  // quitting one to end.
  static constexpr std::chrono::milliseconds kWaitBound{30000};

  // Asked on the claiming thread: whether the start should stop waiting
  // (the system asked the program to end).
  using StopWaiting = std::function<bool()>;

  // The first copy gets the instance and keeps the lock while the instance
  // lives. A later start tells the running copy and gets none once that copy
  // has shown itself; while that copy quits, the start waits for it to end
  // and then gets the instance. Throws util::Failure when neither happens
  // within `bound`, or when it can do neither at all.
  // A start whose `stop` says yes gets none and takes no lock: it is asked
  // before each try, and while the start waits (between tries, and for the
  // running copy's answer) at least every tenth of a second.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier,
                                               std::chrono::milliseconds bound = kWaitBound,
                                               const StopWaiting& stop = {});
  // The same for a copy on the data folder `data_dir` (made when missing):
  // it also holds the folder's lock file, taken before the identifier's lock
  // (a copy of an older kind holds only the latter). A start that finds the
  // folder held by a copy it cannot reach fails at `bound`. A folder lock
  // that cannot be had at all (a file system without locks) is said on the
  // error stream and left out.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier, const std::filesystem::path& data_dir,
                                               std::chrono::milliseconds bound = kWaitBound,
                                               const StopWaiting& stop = {});

  // The lock file in the data folder.
  static constexpr std::string_view kFolderLock = "velmora.lock";

  // Main thread: `on_second` runs on the GLib main loop for every later
  // start. It answers whether it took the start on (false: this copy is
  // quitting, and the start waits for it to end).
  void listen(std::function<bool()> on_second);

  // The message a later start sends, and the two answers.
  static constexpr std::string_view kMessage = "velmora second start\n";
  static constexpr std::string_view kShown = "shown\n";
  static constexpr std::string_view kQuitting = "quitting\n";

  // Called by the main loop.
  struct Peer;
  void accept_all();
  void read_peer(Peer* peer);
  void end_peer(Peer* peer);

 private:
  SingleInstance(int lock_fd, int folder_fd, int socket_fd)
      : lock_fd_(lock_fd), folder_fd_(folder_fd), socket_fd_(socket_fd) {}
  static std::unique_ptr<SingleInstance> claim_at(const std::string& identifier, const std::filesystem::path* data_dir,
                                                  std::chrono::milliseconds bound, const StopWaiting& stop);

  std::set<Peer*> peers_;
  int lock_fd_ = -1;
  int folder_fd_ = -1;
  int socket_fd_ = -1;
  unsigned source_ = 0;
  std::function<bool()> on_second_;
};

}  // namespace velmora::shell::gtk
