// The TCP link of one network CAN converter channel: a socketcand client.
//
// Start connects, greets, sends the bit timing (once the server has refused
// it, never again), opens the bus and switches to raw mode. A thread then
// reads frames into the receive queue and writes what Transmit could not
// write at once. A lost link is reported once on standard output, with the
// bridge's diagnostics, and connected again after 0.1 s, doubling up to 5 s;
// frames given while it is down are accepted and counted as lost, so the
// caller never waits for the network.
#pragma once

#include "link_thread.h"
#include "rx_queue.h"

#include <wire/socketcand_codec.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace orbalink {

struct ConverterAddress {
  std::string host;             // name or IPv4 address
  std::uint16_t port = 29536;
  std::string bus = "can0";     // the remote bus to open
  std::uint16_t localPort = 0;  // 0: any
  std::uint32_t bitrate = 0;    // 0: not sent
};

class ConverterLink {
 public:
  static constexpr std::size_t kMaxPendingBytes = 64 * 1024;

  ConverterLink(ConverterAddress address, std::string name);
  ~ConverterLink();
  ConverterLink(const ConverterLink&) = delete;
  ConverterLink& operator=(const ConverterLink&) = delete;

  // Starts the link thread and waits for its first connection attempt;
  // whether it connected (if not, the thread keeps trying).
  bool Start();
  // Ends the link and wakes readers; idempotent.
  void Stop();

  // Any thread. Accepts valid frames while the pending output has room;
  // while disconnected every frame is accepted and counted as lost.
  LONG Transmit(const CANFrame* frames, ULONG count);
  LONG ReceiveNum() { return rx_.Count(); }
  LONG Receive(CANFrame* frames, ULONG max, INT waitMs) { return rx_.Take(frames, max, waitMs); }

  std::uint64_t LostFrames() const { return lost_.load(); }
  std::uint64_t Reconnects() const { return reconnects_.load(); }
  bool Connected();

 private:
  enum class Attempt { kConnected, kFailed, kRetryNow };
  enum class Reply { kGot, kRefused, kGone };

  void Run();
  Attempt Connect();
  int OpenSocket();
  // Link thread, during the handshake: waits for the wanted reply, skipping others.
  Reply Expect(int fd, std::chrono::steady_clock::time_point deadline, socketcand::Verb wanted);
  void Serve(int fd);
  bool ReadFrames(int fd);
  bool Flush(int fd);  // under outLock_; false when the socket failed
  void Lose(int fd);

  const ConverterAddress address_;
  const std::string name_;  // for diagnostics: "converter 12-0 (host:port bus)"
  RxQueue rx_;
  socketcand::MessageReader reader_;  // link thread only
  bool bitTimingRefused_ = false;     // link thread only

  std::mutex outLock_;  // guards fd_, connected_, pending_
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;  // send messages not yet written

  std::atomic<std::uint64_t> lost_{0};
  std::atomic<std::uint64_t> reconnects_{0};
  LinkThread thread_;  // last: stopped before the fields it uses go
};

}  // namespace orbalink
