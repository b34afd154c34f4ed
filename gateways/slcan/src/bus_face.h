// One virtual bus offered as an SLCAN adapter on a pseudo-terminal, published
// as a link (dev/can0). A program that opens the link and sends O joins the
// bus as a node; C or closing the terminal leaves it (one program at a time:
// any close of the terminal ends the session). Commands are answered
// as an adapter does: Sn and sXXYY set the node's bit rate (used for pacing),
// F reports a data overrun when frames were lost since the last F, V and N
// name the face, Z1 adds time stamps, M/m are taken and ignored, and a frame
// sent while the channel is closed, a malformed or overlong line is answered
// with BEL.
//
// Input is untrusted and bounded: lines are at most slcan::kMaxLine long, and
// the output waiting for a program that does not read is at most
// kMaxPendingBytes; frames that do not fit are lost and counted, the bus is
// never held up. A frame from the program waits for room on a paced bus, so
// a program that sends faster than the bus carries is held back, not dropped.
#pragma once

#include <slcan/face_counters.h>
#include <wire/slcan_codec.h>
#include <orbalink/virtual_bus.h>

#include <win32/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace slcan {

class BusFace {
 public:
  static constexpr std::size_t kMaxPendingBytes = 16 * 1024;

  using Log = std::function<void(const std::string&)>;

  // A terminal for bus (devIndex, canIndex) published at link; null with
  // error set when the terminal or the link cannot be made. `log` gets a
  // line when a program's session ends with frames it lost; `name` names
  // the bus in it.
  static std::unique_ptr<BusFace> Create(DWORD devIndex, DWORD canIndex,
                                         const std::filesystem::path& link, std::string name,
                                         Log log, std::string& error);
  // Leaves the bus, ends the threads, removes the link.
  ~BusFace();
  BusFace(const BusFace&) = delete;
  BusFace& operator=(const BusFace&) = delete;

  const std::filesystem::path& Link() const { return link_; }
  const std::string& Terminal() const { return terminal_; }
  const FaceCounters& Counters() const { return counters_; }
  // Whether a program has the terminal open; any thread.
  bool Held() const { return held_.load(); }

 private:
  BusFace(DWORD devIndex, DWORD canIndex, std::filesystem::path link, std::string terminal,
          int master, int watch, std::string name, Log log);

  void ReadLoop();
  void WriteLoop();
  bool SlaveOpen() const;
  void EndSession();
  bool DrainNotices();
  void WaitForProgram();
  // False when the program closed the terminal.
  bool ReadProgram();
  // Takes what the program wrote; false when there was nothing.
  bool ReadInput();
  void Handle(const slcan::Line& line);
  void PutOnBus(const CANFrame& frame);
  void Join(bool listenOnly);
  void Leave();
  // Appends text to the output if it fits; false if not. Under outLock_.
  bool Queue(const std::string& text);
  void Answer(const std::string& text);
  void Flush();  // under outLock_
  void Wake();

  const DWORD devIndex_;
  const DWORD canIndex_;
  const std::filesystem::path link_;
  const std::string terminal_;  // /dev/pts/N
  const int master_;
  const int inotify_;
  const int wakeFd_;
  const std::string name_;
  const Log log_;
  FaceCounters counters_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> held_{false};

  // Reader thread only.
  slcan::Decoder decoder_;
  std::uint64_t lostAtOpen_ = 0;  // framesLost when the session began
  std::chrono::nanoseconds bitTime_{1000};  // 1 Mbit/s until S or s

  std::mutex lock_;  // guards the session below
  std::condition_variable changed_;
  std::shared_ptr<orbalink::BusNode> node_;  // set while the channel is open
  bool listenOnly_ = false;
  bool timestamps_ = false;
  std::uint64_t session_ = 0;  // counts opens and closes: frames of an old session are dropped

  std::mutex outLock_;  // guards pending_, overrun_, muted_
  std::string pending_;
  bool muted_ = false;    // the program has gone: nothing is written until the next
  bool overrun_ = false;  // frames lost since the last F

  std::thread reader_;
  std::thread writer_;
};

}  // namespace slcan
