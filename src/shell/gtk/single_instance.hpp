#pragma once
// One running copy per application identifier: the first start holds a lock
// file and listens on a socket, both in the user's runtime folder; a later
// start finds the lock taken, tells the first copy through the socket and
// ends. Messages from another user or of another form are ignored.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace velmora::shell::gtk {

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

  // The message a second start sends.
  static constexpr std::string_view kMessage = "velmora second start\n";

  // Called by the main loop.
  struct Peer;
  void accept_all();
  void read_peer(Peer* peer);
  void end_peer(Peer* peer);

 private:
  SingleInstance(int lock_fd, int socket_fd) : lock_fd_(lock_fd), socket_fd_(socket_fd) {}

  std::set<Peer*> peers_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  unsigned source_ = 0;
  std::function<void()> on_second_;
};

}  // namespace velmora::shell::gtk
