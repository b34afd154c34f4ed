// The sending side of one client's connection. A frame from any thread is
// sent at once as far as the socket takes it without waiting; the rest, and
// every frame behind it, waits in the client's queue for the client's own
// writer thread. So a client that reads slowly holds up nobody but itself:
// a completion on a driver's thread never waits on a client's socket.
//
// A client that falls behind is dropped: when a frame first in line is not
// written within the drain limit, or when the queue would pass its cap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace machine {

class ClientWriter {
 public:
  struct Limits {
    size_t wait_bytes;  // Send waits while more than this is queued
    size_t cap_bytes;   // a frame that would pass this drops the client
    std::chrono::milliseconds drain;
  };

  // Starts the writer thread on `fd`, which the caller keeps open until Stop.
  ClientWriter(int fd, Limits limits);
  ~ClientWriter() { Stop(); }
  ClientWriter(const ClientWriter&) = delete;
  ClientWriter& operator=(const ClientWriter&) = delete;

  // Queues a frame without waiting. False once the client is dropped.
  bool Post(std::string frame);
  // For the client's own threads: waits while the queue is over
  // wait_bytes, then queues. False once the client is dropped.
  bool Send(std::string frame);
  // Drops what is queued and ends the writer thread; later frames are refused.
  void Stop();

 private:
  void Run();
  bool Write(const std::string& frame) const;
  bool Queue(std::string frame);  // with mutex_ held
  void Drop();  // with mutex_ held
  // Sends what the socket takes without waiting; with mutex_ held.
  size_t SendNow(const std::string& frame);

  const int fd_;
  const Limits limits_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;  // includes the frame being written
  bool dropped_ = false;
  bool writing_ = false;  // the writer has a frame out of the queue
  std::thread writer_;
};

}  // namespace machine
