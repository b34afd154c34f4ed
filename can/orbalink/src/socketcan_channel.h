// One channel of the SocketCAN device type: a raw CAN socket bound to a
// network interface.
//
// Reads are non-blocking and happen on the caller's receive thread: frames
// waiting on the socket are moved into the bounded receive queue whenever
// the channel is read or counted, and error frames update the channel's
// error information (a change of bus state is reported once on standard
// output). Frames the kernel drops because the socket's receive queue is
// full are counted in the error information and reported at most once a
// second. An interface that vanishes (ENODEV, ENETDOWN: a USB adapter
// unplugged, the interface taken down) is reported once; while it is gone
// Transmit takes nothing, so the caller keeps its frames, and the channel
// tries to open it again at most once a second (Orbalink's clock),
// reporting once when it is back.
#pragma once

#include "rx_queue.h"
#include "socketcan_frames.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orbalink {

class SocketCanChannel {
 public:
  static constexpr auto kRetryInterval = std::chrono::seconds(1);

  // `label` names the channel in reports ("SocketCAN 64-0 channel 1").
  SocketCanChannel(std::string interface, std::string label);
  ~SocketCanChannel();
  SocketCanChannel(const SocketCanChannel&) = delete;
  SocketCanChannel& operator=(const SocketCanChannel&) = delete;

  // Opens the socket and reports a bit rate of the interface other than
  // `bitrate`; whether it opened (if not, later calls keep trying).
  bool Start(std::uint32_t bitrate);
  // Wakes a waiting reader; later calls take and give nothing.
  void Close();

  // Any thread; see the header comment.
  LONG Transmit(const CANFrame* frames, ULONG count);
  LONG ReceiveNum();
  LONG Receive(CANFrame* frames, ULONG max, INT waitMs);

  ErrorInfo Errors();
  bool IsOpen();
  const std::string& Interface() const { return interface_; }

 private:
  struct Socket;

  std::shared_ptr<Socket> CurrentSocket();  // reopening a vanished interface when due
  std::shared_ptr<Socket> OpenSocket(std::string& why);
  void Drain(const std::shared_ptr<Socket>& socket);
  // Counts what the kernel dropped from the socket's full queue since last seen.
  void NoteDropped(Socket& socket);
  void CountDropped(std::uint32_t frames);
  void Lose(const std::shared_ptr<Socket>& socket, int error);
  void WaitReadable(const std::shared_ptr<Socket>& socket, INT waitMs);
  void Report(const std::string& what);

  const std::string interface_;
  const std::string label_;
  RxQueue rx_;
  int wakeFd_ = -1;
  // Held while frames move from the socket to the queue, so that two
  // threads reading at once cannot swap frames.
  std::mutex drainLock_;

  std::mutex lock_;  // guards everything below
  std::shared_ptr<Socket> socket_;  // null while the interface is gone
  bool closed_ = false;
  bool lostReported_ = false;  // the interface's absence has been reported
  Clock::time_point nextTry_{};
  Clock::time_point nextDropReport_{};
  ErrorInfo errors_;
};

}  // namespace orbalink
