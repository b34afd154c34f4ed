// One client of the bus server: a reader thread that takes its messages and
// a writer thread that forwards its bus node's frames. The session ends when
// the client goes away, sends what ends it, or the server stops.
#pragma once

#include <socketcand/bus_server.h>
#include <wire/socketcand_codec.h>

#include <orbalink/virtual_bus.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace socketcand {

class ClientSession {
 public:
  // Takes ownership of the connected socket fd; `clock` tells when the
  // client was last heard.
  ClientSession(int fd, const ServerSettings& settings, ServerCounters& counters,
                const BusServer::Clock& clock);
  // Stops and joins both threads, closes the socket, leaves the bus.
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  void Start();
  // Ends the session from another thread: wakes both threads.
  void Stop();
  bool Ended() const { return ended_.load(); }
  // When the client last sent anything (its start until then); any thread.
  std::chrono::steady_clock::time_point LastHeard() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastHeard_.load(std::memory_order_relaxed)));
  }

 private:
  enum class Mode { kNoBus, kBcm, kRaw, kControl };
  // A bcm mode receive subscription of one id.
  struct Subscription {
    std::chrono::microseconds interval{0};  // at most one frame per interval (0: all)
    bool filtered = false;                  // "filter": only changes of length or data & mask
    std::array<BYTE, 8> mask{};
    bool seen = false;                      // a frame was forwarded; the fields below are set
    std::chrono::steady_clock::time_point last{};
    BYTE lastLength = 0;
    std::array<BYTE, 8> lastMasked{};
  };
  using IdKey = std::pair<ULONG, bool>;  // (id, extended)

  void ReadLoop();
  void WriteLoop();
  // Reader thread: answers one message; false ends the session.
  bool Handle(const Message& m);
  bool HandleNoBus(const Message& m);
  bool SwitchMode(Mode mode);
  void PutOnBus(const CANFrame& frame);
  // Writer thread: the text for frames in bcm mode (subscribed ones only).
  void AppendBcm(const CANFrame& frame, Timestamp time, std::string& out);
  // Any thread: writes all of text; false when the client is gone.
  bool Send(std::string_view text);
  void End();

  const int fd_;
  const ServerSettings& settings_;
  ServerCounters& counters_;
  const BusServer::Clock& clock_;
  std::atomic<bool> ended_{false};
  std::atomic<std::chrono::steady_clock::rep> lastHeard_;
  std::mutex sendLock_;  // one writer of the socket at a time

  std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  Mode mode_ = Mode::kNoBus;
  std::shared_ptr<orbalink::BusNode> node_;
  std::uint32_t bitrate_;
  std::chrono::steady_clock::time_point holdUntil_{};  // no frames before (after rawmode's ok)
  std::uint32_t statisticsMs_ = 0;  // control mode: "< stat >" period, 0 = off
  Statistics stats_;
  std::map<IdKey, Subscription> subscriptions_;

  std::thread reader_;
  std::thread writer_;
};

}  // namespace socketcand
