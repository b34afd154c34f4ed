// One client's use of a COM port: a terminal program or an RFC 2217 client
// on one side, the gateway's handle on \\.\COMn on the other, and two
// threads moving bytes between them.
//
// The client thread polls the client's descriptor (and a wake descriptor),
// decodes input through the protocol and queues it for the port; it writes
// queued port data and replies to the client. The port thread runs the
// queued work and writes in order, paced by the port's baud rate, and keeps
// one read outstanding while there is room for its bytes.
//
// Both queues are bounded: the queue to the port holds no more than the
// line carries in kToPortTime at the port's baud rate (ToPortLimit), so the
// client is read no faster than the port will soon take its bytes, and a
// program's writes (and a terminal's tcdrain) wait as on a slow line; while
// the port takes no more (its writes wait for room on the bus, or for an
// XON), the queue stays full and the client is not read. A protocol that
// reads ahead (RFC 2217) is read on for kReadAhead more bytes, so that a
// command behind the waiting data (a new baud rate) runs at once: work runs
// ahead of queued data, and at most kMostWork items wait. Port data for a
// client that does not read waits in the queue and then in the port's
// receive ring (64 KiB). A client that closes is
// seen at once however full the queues are. A write the port ends with
// fewer bytes taken (a timeout, an error) is logged and its rest written
// again; only a purge discards bytes on their way.
//
// The port thread also hands the port's status (IOCTL_SERIAL_GET_COMMSTATUS)
// to the protocol every kStatusInterval while the protocol watches it (an
// RFC 2217 client's line-state mask asks for overruns, a terminal's IXON
// lets an XOFF hold the output); otherwise it waits only for the port's
// requests and the client.
//
// The driver sends a carriage return of its own before a read that follows
// a read ending in one (and refuses reads after "*\r") until the next write;
// the port thread therefore writes (if need be zero bytes) between such a
// read and the next, so the client's stream carries no byte it did not send.
//
// End: when the client goes (end of file, hang-up, error, seen even while
// its input is not read) the port thread writes what is queued, and the
// client thread reads what the client wrote before it went, at the line's
// pace, for at most the closing wait in all (as a serial driver's
// closing_wait); its commands are no longer run. Then the port is closed,
// and the log says how many bytes the wait left unwritten.
// Stop() ends both at once. The `ended` callback runs once, on whichever
// thread ends last; it must not destroy the session itself (post instead).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

#include "client_protocol.h"
#include "com_port.h"

namespace serial {

enum class SessionEnd { kClientLeft, kStopped };

class Session : private ClientSink {
 public:
  using Ended = std::function<void(SessionEnd)>;
  using Log = std::function<void(const std::string&)>;

  // The queue to the port: what the line carries in kToPortTime, at least
  // kLeastToPort (room for a few work items) and at most kMostToPort.
  static constexpr std::chrono::milliseconds kToPortTime{100};
  static constexpr size_t kLeastToPort = 256;
  static constexpr size_t kMostToPort = 16 * 1024;
  static constexpr size_t kReadAhead = 64 * 1024;
  static constexpr size_t kMostWork = 64;
  static constexpr size_t kToClientLimit = 256 * 1024;
  static constexpr std::chrono::milliseconds kStatusInterval{20};

  // Takes the open port and the client's descriptor (closed at the end).
  // `log` gets the session's faults (any thread). `closing_wait` bounds the
  // drain after the client has gone.
  Session(std::unique_ptr<ComPort> port, int client_fd, std::unique_ptr<ClientProtocol> protocol,
          Ended ended, Log log, std::chrono::milliseconds closing_wait);

  // The bound of the queue to the port at `baud` (0: not paced).
  static size_t ToPortLimit(ULONG baud);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Stop();
  // Whether the client has gone (the port may still be draining).
  bool ClientGone();

 private:
  struct ToClientItem {
    bool data;  // port data (dropped by a purge) or control bytes
    std::string bytes;
    bool started = false;  // partly sent: kept whole, an escape may span the cut
  };

  // ClientSink, on the client thread.
  void ToPort(const uint8_t* bytes, size_t count) override;
  void Immediate(uint8_t byte) override;
  void Work(PortWork work) override;
  void Reply(std::string bytes) override;
  void DropToPort() override;
  void DropToClient() override;
  void Suspend(bool suspended) override;

  void RunClient();
  bool ClientStep(uint8_t* buffer, size_t size);
  bool SendToClient();
  void LogUnread();
  ssize_t Send(const std::string& bytes);
  void RunPort();
  bool PortStep(std::vector<uint8_t>& buffer);
  bool RunWork();
  bool StartNextWrite();
  bool TakeWriteData();
  bool ToPortFull() const;
  bool TakeBackUnwritten();
  bool WatchStatus();
  void ReadBaud();
  void EndPort(bool stopped);
  void Deliver(const uint8_t* bytes, size_t count);
  void WakeClient();
  void ThreadEnded(SessionEnd how);

  std::unique_ptr<ComPort> port_;
  const int client_fd_;
  const bool client_is_socket_;
  const int wake_fd_;
  std::unique_ptr<ClientProtocol> protocol_;
  Ended ended_;
  Log log_;
  const std::chrono::milliseconds closing_wait_;

  std::mutex mutex_;  // guards everything below up to the threads
  std::deque<std::string> to_port_;
  size_t to_port_bytes_ = 0;
  std::deque<PortWork> work_;
  std::string immediate_;  // flow-control characters, ahead of the data
  size_t to_port_limit_ = kMostToPort;  // ToPortLimit of the baud rate in force
  std::deque<ToClientItem> to_client_;
  size_t to_client_bytes_ = 0;
  size_t to_client_data_ = 0;
  bool suspended_ = false;
  bool client_left_ = false;  // it closed: the drain has started
  bool input_ended_ = false;  // its input is read to the end, or cut off
  bool port_ended_ = false;   // the port is closed: nothing more is read
  // Counts purges of the data to the port: a write that started before one
  // and ended short is not written again.
  uint64_t to_port_drops_ = 0;
  bool stopping_ = false;
  int running_ = 2;

  // Client thread only: the client closed; nothing is sent to it.
  bool client_closed_ = false;

  // Port thread only.
  std::string writing_;
  std::chrono::steady_clock::time_point status_due_{};
  ULONG baud_ = 0;
  bool line_end_pending_ = false;
  bool read_failed_ = false;
  // When the bytes written so far would have left the port at its baud
  // rate, and whether queued data waits for that.
  std::chrono::steady_clock::time_point line_free_at_{};
  bool write_blocked_ = false;

  std::thread client_thread_;
  std::thread port_thread_;
};

}  // namespace serial
