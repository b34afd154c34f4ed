// The tty link of one SLCAN adapter channel.
//
// Start opens the tty (raw, non-blocking, at the tty's own baud rate),
// closes the CAN channel (C), sets the bit rate (Sn) and opens the channel
// (O), waiting for each answer up to a second (slow adapters). A thread then
// reads frames into the receive queue, writes what Transmit queued, and asks
// for the status flags (F) twice a second. Every frame written is answered
// by z/Z, a bare CR or, when refused, BEL: refused frames are counted as lost.
// A tty that goes away (the adapter unplugged) is reported once, opened
// again every 0.2 s, and reported once when it is back. While it is away
// Transmit takes nothing, so the caller's writer waits.
#pragma once

#include "link_thread.h"
#include "rx_queue.h"

#include <wire/slcan_codec.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace orbalink {

struct SlcanPort {
  std::string path;           // the tty
  unsigned baud = 115200;     // the tty's own rate (USB adapters ignore it)
  unsigned bitrateCode = 8;   // S0..S8
};

// Whether the tty driver takes baud as a line speed.
bool IsTtySpeed(unsigned baud);

// What the adapter reported about the bus, and what went wrong on the link.
struct SlcanErrorInfo {
  std::uint8_t flags = 0;             // the last F answer
  std::uint64_t errorWarnings = 0;    // times each flag was seen newly set
  std::uint64_t errorPassives = 0;
  std::uint64_t busErrors = 0;
  std::uint64_t overruns = 0;
  std::uint64_t refused = 0;          // BEL answers
  std::uint64_t framesRefused = 0;    // frames the adapter answered with BEL
  std::uint64_t framesLost = 0;       // taken, not yet written when the tty went away
  std::uint64_t malformed = 0;        // lines that did not parse
  std::uint64_t reopened = 0;         // times the tty came back
};

class SlcanLink {
 public:
  static constexpr std::size_t kMaxPendingBytes = 16 * 1024;

  SlcanLink(SlcanPort port, std::string name);
  ~SlcanLink();
  SlcanLink(const SlcanLink&) = delete;
  SlcanLink& operator=(const SlcanLink&) = delete;

  // Starts the link thread and waits for its first attempt; whether the
  // channel is open (if not, the thread keeps trying).
  bool Start();
  // Closes the channel (C), ends the thread, wakes readers; idempotent.
  void Stop();

  // Any thread. Takes valid frames while the tty is open and the pending
  // output has room.
  LONG Transmit(const CANFrame* frames, ULONG count);
  LONG ReceiveNum() { return rx_.Count(); }
  LONG Receive(CANFrame* frames, ULONG max, INT waitMs) { return rx_.Take(frames, max, waitMs); }

  SlcanErrorInfo ErrorInfo();
  bool Connected();

 private:
  enum class Answer { kDone, kRefused, kStatus, kNone };

  void Run();
  int OpenTty();
  bool Configure(int fd);
  // Link thread: sends command and waits for its answer.
  Answer Command(int fd, const std::string& command);
  void Serve(int fd);
  bool ReadLines(int fd);
  void Handle(const slcan::Line& line);
  void Answered(Answer answer);
  void NoteFlags(std::uint8_t flags);
  bool Flush(int fd);  // under outLock_; false when the tty failed
  void Lose(int fd);
  void Report(const std::string& what);

  const SlcanPort port_;
  const std::string name_;
  RxQueue rx_;
  slcan::Decoder decoder_;  // link thread only

  std::mutex outLock_;  // guards fd_, connected_, pending_, the answers due, info_
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;             // lines not yet written
  std::uint64_t framesDue_ = 0;     // frames written, not yet answered
  std::uint64_t statusDue_ = 0;     // status queries written, not yet answered
  SlcanErrorInfo info_;

  LinkThread thread_;  // last: stopped before the fields it uses go
};

}  // namespace orbalink
