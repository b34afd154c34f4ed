// One client of the bus server (see client_session.h).
#include "client_session.h"

#include <orbalink/pacing.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace socketcand {
namespace {

// Frames wait this long after rawmode's "< ok >", so that a client reading
// the reply with one fixed-size read never finds frames behind it. Frames
// arriving meanwhile are queued, not lost.
constexpr auto kRawHoldOff = std::chrono::milliseconds(50);
// A client that has not opened a bus by then is disconnected.
constexpr auto kOpenLimit = std::chrono::seconds(10);
// The receive timeout that lets the read loop check the open deadline and the end flag every 100
// ms. The writer's receive wait of 50 ms bounds how late it sees a mode change or a statistics
// tick. kBatch is the number of frames taken per receive.
constexpr int kCheckMs = 100;
constexpr INT kReceiveWaitMs = 50;
constexpr ULONG kBatch = 64;

// Wall-clock seconds and microseconds for frame time stamps; for example, tv_nsec 123456789
// becomes 123456 µs.
Timestamp WallTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec / 1000)};
}

// The length of one bit: 1000000 bit/s gives 1000 ns, and 5000 bit/s gives 200000 ns.
std::chrono::nanoseconds BitTimeOf(std::uint32_t bitrate) {
  return std::chrono::nanoseconds(1000000000LL / bitrate);
}

// Exact name match; the first listed bus wins, and null means no such bus.
const ServedBus* FindBus(const ServerSettings& settings, const std::string& name) {
  for (const ServedBus& bus : settings.buses) {
    if (bus.name == name) {
      return &bus;
    }
  }
  return nullptr;
}

}  // namespace

// lastHeard_ starts at connection time on the server's clock, so a client's idle time counts from
// its connect. bitrate_ starts at the settings' rate until a "B" changes it.
ClientSession::ClientSession(int fd, const ServerSettings& settings, ServerCounters& counters,
                             const BusServer::Clock& clock)
    : fd_(fd),
      settings_(settings),
      counters_(counters),
      clock_(clock),
      lastHeard_(clock().time_since_epoch().count()),
      bitrate_(settings.bitrate) {}

// End() first wakes both threads so the joins return. The node's drop count is added once both
// threads are gone. The descriptor is closed last, so no thread can use its number after it is
// reused.
ClientSession::~ClientSession() {
  End();
  if (reader_.joinable()) {
    reader_.join();
  }
  if (writer_.joinable()) {
    writer_.join();
  }
  if (node_) {
    counters_.framesDropped += node_->Dropped();
  }
  ::close(fd_);
}

// Each session runs a reader and a writer thread, which share state through lock_ and changed_.
// The thread names are 13 characters at most, within the 15 Linux allows.
void ClientSession::Start() {
  reader_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lvscand-read");
    ReadLoop();
  });
  writer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "lvscand-write");
    WriteLoop();
  });
}

void ClientSession::Stop() { End(); }

// May run on the reader, the writer, the server and the destructor, more than once. shutdown wakes
// a blocked recv or send. The node is copied under lock_ and left outside it, and the notify wakes
// a writer still waiting for a node.
void ClientSession::End() {
  ended_.store(true);
  ::shutdown(fd_, SHUT_RDWR);
  std::shared_ptr<orbalink::BusNode> node;
  {
    std::lock_guard guard(lock_);
    node = node_;
  }
  if (node) {
    node->Leave();
  }
  changed_.notify_all();
}

// sendLock_ keeps the reader's replies and the writer's frames from interleaving inside one
// message. Partial sends are continued, and EINTR is retried. MSG_NOSIGNAL turns a closed
// connection into an error instead of SIGPIPE, and false ends the caller's loop.
bool ClientSession::Send(std::string_view text) {
  std::lock_guard guard(sendLock_);
  while (!text.empty()) {
    const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Greets first, and ends the session if even that fails. The open deadline runs on the steady
// clock, not clock_, so a manual test clock never affects it. lastHeard_ is updated for any bytes
// received, parseable or not.
void ClientSession::ReadLoop() {
  const auto openDeadline = std::chrono::steady_clock::now() + kOpenLimit;
  const timeval checkEvery{0, kCheckMs * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &checkEvery, sizeof checkEvery);
  MessageReader reader;
  std::uint64_t overlongSeen = 0;
  char buffer[4096];
  bool going = Send(EncodeHi());
  while (going && !ended_.load()) {
    {
      std::lock_guard guard(lock_);
      if (mode_ == Mode::kNoBus && std::chrono::steady_clock::now() >= openDeadline) {
        break;
      }
    }
    // One blocking receive per message, timed out now and then for the
    // checks above; End() wakes it with its shutdown.
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    lastHeard_.store(clock_().time_since_epoch().count(), std::memory_order_relaxed);
    reader.Feed(buffer, static_cast<std::size_t>(got));
    // Handles every complete message of this read in order, and stops at the first one whose
    // handling ends the session.
    while (going) {
      const auto text = reader.Next();
      if (!text) {
        break;
      }
      going = Handle(Decode(*text));
    }
    // reader.Overlong() is a running total, so only the increase since the last read is added.
    counters_.malformed += reader.Overlong() - overlongSeen;
    overlongSeen = reader.Overlong();
  }
  End();
}

// The mode is read once under lock_, so every message is handled in the mode it arrived in. A
// malformed message is counted in every mode. Before "open" it gets the "unknown command" error
// but keeps the connection. A verb that is not valid in the current mode gets the same error.
bool ClientSession::Handle(const Message& m) {
  Mode mode;
  {
    std::lock_guard guard(lock_);
    mode = mode_;
  }
  if (m.verb == Verb::kMalformed) {
    ++counters_.malformed;
  }
  if (mode == Mode::kNoBus) {
    return HandleNoBus(m);
  }
  const bool bcm = mode == Mode::kBcm;
  switch (m.verb) {
    case Verb::kMalformed:
      return true;  // syntax errors are ignored, as socketcand does
    case Verb::kSend:
      if (mode == Mode::kControl) {
        break;
      }
      PutOnBus(m.frame);
      return true;
    case Verb::kEcho:
      return Send(EncodeEcho());
    case Verb::kRawMode:
      return SwitchMode(Mode::kRaw);
    case Verb::kBcmMode:
      return SwitchMode(Mode::kBcm);
    case Verb::kControlMode:
      return SwitchMode(Mode::kControl);
    case Verb::kSubscribe:
    case Verb::kFilter:
      if (bcm) {
        // Keyed by id together with the extended flag, so 0x123 standard and 0x123 extended are
        // separate subscriptions. Subscribing again replaces the earlier one.
        Subscription subscription;
        subscription.interval = std::chrono::seconds(m.time.sec) +
                                std::chrono::microseconds(m.time.usec);
        subscription.filtered = m.verb == Verb::kFilter;
        subscription.mask = m.mask;
        std::lock_guard guard(lock_);
        subscriptions_[{m.frame.id, m.frame.extended != 0}] = subscription;
        return true;
      }
      break;
    case Verb::kUnsubscribe:
      if (bcm) {
        std::lock_guard guard(lock_);
        subscriptions_.erase({m.frame.id, m.frame.extended != 0});
        return true;
      }
      break;
    case Verb::kStatistics:
      if (mode == Mode::kControl) {
        std::lock_guard guard(lock_);
        // An interval of 0 turns statistics off.
        statisticsMs_ = m.intervalMs;
        return true;
      }
      break;
    default:
      break;
  }
  return Send(EncodeError("unknown command"));
}

// Failures here send their error and return false, which disconnects the client. Success on "open"
// joins the bus at the bit rate set so far and enters bcm mode. Because node_ and mode_ are set
// together under lock_, any mode other than kNoBus has a node. The notify wakes the writer.
bool ClientSession::HandleNoBus(const Message& m) {
  const ServedBus* bus = FindBus(settings_, m.bus);
  switch (m.verb) {
    case Verb::kOpen: {
      if (bus == nullptr) {
        Send(EncodeError("could not open bus"));
        return false;
      }
      std::uint32_t bitrate;
      {
        std::lock_guard guard(lock_);
        bitrate = bitrate_;
      }
      auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(bus->devIndex, bus->canIndex),
                                          BitTimeOf(bitrate), orbalink::PacingEnabled());
      {
        std::lock_guard guard(lock_);
        node_ = std::move(node);
        mode_ = Mode::kBcm;
      }
      changed_.notify_all();
      return Send(EncodeOk());
    }
    case Verb::kBitTiming:
      if (bus == nullptr || m.bitrate < kSlowestBitrate || m.bitrate > kFastestBitrate) {
        Send(EncodeError("could not set bit timing"));
        return false;
      }
      {
        std::lock_guard guard(lock_);
        bitrate_ = m.bitrate;
      }
      return Send(EncodeOk());
    case Verb::kControlModes:
      if (bus == nullptr) {
        Send(EncodeError("could not set control modes"));
        return false;
      }
      return Send(EncodeOk());
    default:
      return Send(EncodeError("unknown command"));
  }
}

// Asking for the mode already in force is an error and changes nothing. A switch drops all
// subscriptions and statistics. Raw mode sets the hold-off that WriteLoop waits out before writing
// frames.
bool ClientSession::SwitchMode(Mode mode) {
  {
    std::lock_guard guard(lock_);
    if (mode_ == mode) {
      return Send(EncodeError("unknown command"));
    }
    mode_ = mode;
    subscriptions_.clear();
    statisticsMs_ = 0;
    if (mode == Mode::kRaw) {
      holdUntil_ = std::chrono::steady_clock::now() + kRawHoldOff;
    }
  }
  changed_.notify_all();
  return Send(EncodeOk());
}

void ClientSession::PutOnBus(const CANFrame& frame) {
  std::shared_ptr<orbalink::BusNode> node;
  {
    std::lock_guard guard(lock_);
    node = node_;
  }
  // A full transmit queue (the bus is busy) holds this client back, which
  // TCP passes on to it; nothing is dropped.
  while (!ended_.load()) {
    if (node->Transmit(&frame, 1) == 1) {
      ++counters_.framesIn;
      std::lock_guard guard(lock_);
      ++stats_.txPackets;
      stats_.txBytes += frame.length;
      return;
    }
    node->WaitForRoom();
  }
}

// Called with lock_ held from WriteLoop. A frame without a subscription is skipped. With a filter
// and mask FF 00 00 …, a frame whose length and first byte match the last one sent is suppressed.
// With an interval of 1 s, a frame 0.3 s after the last one sent is dropped, not delayed. Only
// frames actually written update the stored state.
void ClientSession::AppendBcm(const CANFrame& frame, Timestamp time, std::string& out) {
  const auto found = subscriptions_.find({frame.id, frame.extended != 0});
  if (found == subscriptions_.end()) {
    return;
  }
  Subscription& s = found->second;
  const auto now = std::chrono::steady_clock::now();
  std::array<BYTE, 8> masked{};
  for (std::size_t i = 0; i < frame.length && i < 8; ++i) {
    masked[i] = frame.data[i] & s.mask[i];
  }
  if (s.filtered && s.seen && s.lastLength == frame.length && s.lastMasked == masked) {
    return;
  }
  if (s.seen && s.interval.count() > 0 && now - s.last < s.interval) {
    return;
  }
  s.seen = true;
  s.last = now;
  s.lastLength = frame.length;
  s.lastMasked = masked;
  out += EncodeBcmFrame(frame, time);
}

// Receives outside lock_ and takes one time stamp per batch. It encodes under lock_ and sends
// after unlocking, so a slow client never holds up the reader's Handle. Control mode writes no
// frames, and bcm writes only subscribed ones. framesOut counts only frames actually encoded.
void ClientSession::WriteLoop() {
  std::vector<CANFrame> batch(kBatch);
  std::string out;
  auto nextStat = std::chrono::steady_clock::now();
  while (!ended_.load()) {
    std::shared_ptr<orbalink::BusNode> node;
    {
      std::unique_lock guard(lock_);
      // Waits until "open" has set a node or the session ends; until then there is nothing to
      // receive.
      changed_.wait(guard, [this] { return ended_.load() || node_ != nullptr; });
      node = node_;
    }
    if (!node) {
      break;
    }
    const LONG got = node->Receive(batch.data(), kBatch, kReceiveWaitMs);
    out.clear();
    const Timestamp time = WallTime();
    std::unique_lock guard(lock_);
    // wait_until releases lock_ while waiting. Frames received during the hold-off are already in
    // batch and are written afterwards.
    if (mode_ == Mode::kRaw && std::chrono::steady_clock::now() < holdUntil_) {
      changed_.wait_until(guard, holdUntil_, [this] { return ended_.load(); });
    }
    for (LONG i = 0; i < got; ++i) {
      const CANFrame& frame = batch[static_cast<std::size_t>(i)];
      const std::size_t before = out.size();
      if (mode_ == Mode::kRaw) {
        out += EncodeRawFrame(frame, time);
      } else if (mode_ == Mode::kBcm) {
        AppendBcm(frame, time, out);
      }
      if (out.size() != before) {
        ++stats_.rxPackets;
        stats_.rxBytes += frame.length;
        ++counters_.framesOut;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // nextStat starts at the loop's start, so the first statistics message goes out on the first
    // pass after statistics are turned on.
    if (mode_ == Mode::kControl && statisticsMs_ > 0 && now >= nextStat) {
      out += EncodeStat(stats_);
      nextStat = now + std::chrono::milliseconds(statisticsMs_);
    }
    guard.unlock();
    // A failed send means the client is gone, and the loop ends the session.
    if (!out.empty() && !Send(out)) {
      break;
    }
  }
  End();
}

}  // namespace socketcand
