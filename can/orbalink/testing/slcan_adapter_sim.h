// A simulated SLCAN adapter on a pseudo-terminal, for tests: a program opens
// the link it publishes as it would open /dev/ttyACM0. It answers as the
// common adapters do: C, Sn, O, L refused with BEL where the channel state
// does not allow them, frames answered z/Z (or a bare CR), F with the flags
// the test sets, V and N. Unplug closes the terminal and removes the link,
// Plug makes a new one behind the same link.
#pragma once

#include <common/can_types.h>

#include <wire/slcan_codec.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbalink::testing {

class SlcanAdapterSim {
 public:
  enum class Variant {
    kPlain,
    kSlow,             // every answer comes 300 ms late
    kDropsMidFrame,    // the first frame it sends breaks off after half its line
    kAnswersCr,        // frames are answered with a bare CR, not z/Z
  };

  SlcanAdapterSim(std::filesystem::path link, Variant variant = Variant::kPlain);
  ~SlcanAdapterSim();
  SlcanAdapterSim(const SlcanAdapterSim&) = delete;
  SlcanAdapterSim& operator=(const SlcanAdapterSim&) = delete;

  const std::filesystem::path& Link() const { return link_; }

  // Sends frame to the program, as received from the bus (with a time stamp
  // when the program sent Z1).
  void Inject(const CANFrame& frame);
  // Sends bytes as they are.
  void SendRaw(const std::string& bytes);
  void SetFlags(std::uint8_t flags);
  // Answers frames with BEL while set.
  void RefuseFrames(bool refuse);
  void Unplug();
  void Plug();

  // What the program did, all any thread.
  std::vector<CANFrame> Sent();       // frames it sent while the channel was open
  std::vector<std::string> Commands();  // every line it sent other than frames
  bool ChannelOpen();
  int BitrateCode();                    // -1 until set
  // Waits up to limit until pred holds for the sim's state.
  bool WaitUntil(const std::function<bool()>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  void OpenTerminal();  // under lock_
  void Run();
  void Answer(const slcan::Line& line);
  void Write(const std::string& bytes);  // under lock_

  const std::filesystem::path link_;
  const Variant variant_;
  std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  int master_ = -1;
  slcan::Decoder decoder_;
  std::vector<CANFrame> sent_;
  std::vector<std::string> commands_;
  bool open_ = false;
  bool timestamps_ = false;
  int bitrateCode_ = -1;
  std::uint8_t flags_ = 0;
  bool refuse_ = false;
  bool dropped_ = false;  // kDropsMidFrame: the broken frame has been sent
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orbalink::testing
