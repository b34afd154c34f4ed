// The gateway service's one thread: readable descriptors (listening
// sockets), opens of watched files (inotify IN_OPEN on terminal slaves), a
// periodic timer, and tasks posted from other threads. Everything but Post
// and Quit is called on the loop's thread (or before Run).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace serial {

class EventLoop {
 public:
  using Callback = std::function<void()>;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Whether the loop's descriptors could all be made.
  bool Ready() const;

  // Runs until Quit.
  void Run();
  void Quit();
  void Post(Callback task);

  void WatchReadable(int fd, Callback readable);
  void Unwatch(int fd);
  // Calls `opened` each time a program opens `path`; returns the watch, or
  // -1. A watch ends with UnwatchOpens or when the file goes.
  int WatchOpens(const std::string& path, Callback opened);
  void UnwatchOpens(int watch);
  // Calls `tick` every `milliseconds`.
  void Every(int milliseconds, Callback tick);

 private:
  void Dispatch(int fd);
  void ReadOpens();
  void RunPosted();

  int epoll_ = -1;
  int wake_ = -1;
  int inotify_ = -1;
  int timer_ = -1;
  bool quit_ = false;
  std::map<int, Callback> readable_;
  std::map<int, Callback> opens_;
  Callback tick_;
  std::mutex posted_mutex_;
  std::vector<Callback> posted_;
  bool quit_posted_ = false;
};

}  // namespace serial
