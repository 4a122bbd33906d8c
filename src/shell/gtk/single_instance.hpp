#pragma once
// One running copy per application identifier: the first start holds a lock
// file and listens on a socket, both in the user's runtime folder; a later
// start finds the lock taken, tells the first copy through the socket and
// ends. Messages from another user or of another form are ignored.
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

  // The first copy gets the instance; a later one tells the first copy and
  // gets none. Throws util::Failure when it can do neither.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier);

  // Main thread: `on_second` runs on the GLib main loop for every second start.
  void listen(std::function<void()> on_second);

  // Main thread. Quitting began: the lock and the socket are given up, so
  // that a start from now on becomes the running copy instead of being
  // acknowledged by one that is about to end.
  void release();
  // Main thread. Quitting was called off: takes the lock and the socket back
  // unless a new copy holds them now; false then.
  bool reclaim();

  // The message a second start sends.
  static constexpr std::string_view kMessage = "velmora second start\n";

  // Called by the main loop.
  struct Peer;
  void accept_all();
  void read_peer(Peer* peer);
  void end_peer(Peer* peer);

 private:
  SingleInstance(std::filesystem::path lock_path, std::filesystem::path socket_path, int lock_fd, int socket_fd)
      : lock_path_(std::move(lock_path)), socket_path_(std::move(socket_path)), lock_fd_(lock_fd), socket_fd_(socket_fd) {}

  std::filesystem::path lock_path_;
  std::filesystem::path socket_path_;

  std::set<Peer*> peers_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  unsigned source_ = 0;
  std::function<void()> on_second_;
};

}  // namespace velmora::shell::gtk
