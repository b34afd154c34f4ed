// One virtual bus as an SLCAN adapter on a pseudo-terminal (see bus_face.h).
#include "bus_face.h"

#include <win32/machine_dir.h>
#include <orbalink/pacing.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace slcan {
namespace {

namespace slcan = slcan;

constexpr int kIdlePollMs = 1000;  // a missed open notice is found this late
constexpr INT kReceiveWaitMs = 50;
constexpr ULONG kBatch = 64;
constexpr std::size_t kReadBytes = 4096;

// Bit time of the S codes; 0 for 1 Mbit/s.
std::chrono::nanoseconds BitTimeOfCode(unsigned code) {
  return std::chrono::nanoseconds(1000000000LL / slcan::kBitrates[code]);
}

// Bit time of the SJA1000 register pair, as the library reads it.
std::chrono::nanoseconds BitTimeOfRegisters(std::uint32_t value) {
  const unsigned prescaler = ((value >> 8) & 0x3F) + 1;
  const unsigned quanta = 1 + ((value & 0x0F) + 1) + (((value >> 4) & 0x07) + 1);
  return std::chrono::nanoseconds(125LL * prescaler * quanta);
}

std::uint16_t MillisecondStamp() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint16_t>(now.count() % 60000);
}

// A raw master and its slave's name; -1 on failure.
int OpenMaster(std::string& name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char path[128];
  termios settings{};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, path, sizeof path) != 0 || tcgetattr(master, &settings) != 0) {
    if (master >= 0) close(master);
    return -1;
  }
  cfmakeraw(&settings);
  tcsetattr(master, TCSANOW, &settings);
  // Until its slave has been opened once a master shows no hang-up; after
  // one open and close it shows one exactly while no program has it open.
  const int slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return -1;
  }
  close(slave);
  name = path;
  return master;
}

}  // namespace

std::unique_ptr<BusFace> BusFace::Create(DWORD devIndex, DWORD canIndex,
                                         const std::filesystem::path& link, std::string name,
                                         Log log, std::string& error) {
  std::string terminal;
  const int master = OpenMaster(terminal);
  if (master < 0) {
    error = "cannot make a pseudo-terminal";
    return nullptr;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 ||
      inotify_add_watch(watch, terminal.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0 ||
      !win32::PublishLink(link, terminal)) {
    error = "cannot publish " + link.string();
    close(master);
    if (watch >= 0) close(watch);
    return nullptr;
  }
  return std::unique_ptr<BusFace>(
      new BusFace(devIndex, canIndex, link, std::move(terminal), master, watch, std::move(name),
                  std::move(log)));
}

BusFace::BusFace(DWORD devIndex, DWORD canIndex, std::filesystem::path link, std::string terminal,
                 int master, int watch, std::string name, Log log)
    : devIndex_(devIndex), canIndex_(canIndex), link_(std::move(link)),
      terminal_(std::move(terminal)), master_(master), inotify_(watch),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name)),
      log_(std::move(log)) {
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
}

BusFace::~BusFace() {
  stopping_ = true;
  Wake();
  changed_.notify_all();
  reader_.join();
  Leave();
  writer_.join();
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
  close(master_);
  close(inotify_);
  close(wakeFd_);
}

void BusFace::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t wrote = write(wakeFd_, &one, sizeof one);
}

bool BusFace::SlaveOpen() const {
  pollfd fd{master_, 0, 0};
  return poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
}

void BusFace::ReadLoop() {
  while (!stopping_) {
    if (!SlaveOpen()) {
      if (held_) {
        EndSession();
      }
      WaitForProgram();
      continue;
    }
    if (!held_) {
      held_ = true;
      ++counters_.opens;
      lostAtOpen_ = counters_.framesLost.load();
      std::lock_guard guard(outLock_);
      muted_ = false;
      overrun_ = false;
    }
    if (!ReadProgram()) {
      // The program closed the terminal (another may have opened it before
      // a hang-up showed).
      EndSession();
    }
  }
}

void BusFace::EndSession() {
  // What the program wrote before it closed the terminal is taken first;
  // nothing more is written.
  {
    std::lock_guard guard(outLock_);
    muted_ = true;
    pending_.clear();
  }
  while (ReadInput()) {
  }
  Leave();
  decoder_.Reset();
  // What the program did not read stays in the terminal for the next one;
  // only the slave side can drop it.
  const int slave = open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave >= 0) {
    tcflush(slave, TCIFLUSH);
    close(slave);
  }
  DrainNotices();  // of this open and close
  // Free only now: a program that opens the terminal once it shows free
  // finds none of the last program's replies in it.
  held_ = false;
  const std::uint64_t lost = counters_.framesLost.load() - lostAtOpen_;
  if (lost > 0 && log_) {
    log_("SLCAN " + name_ + ": the program that closed the terminal lost " + std::to_string(lost) +
         " frames of the bus that it did not read in time");
  }
}

// Drains the notices; whether one was a close of the terminal.
bool BusFace::DrainNotices() {
  bool closed = false;
  alignas(inotify_event) char events[4096];
  ssize_t got;
  while ((got = read(inotify_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      closed = closed || (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return closed;
}

void BusFace::WaitForProgram() {
  pollfd watch[2] = {{inotify_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  poll(watch, 2, kIdlePollMs);
  DrainNotices();
  std::uint64_t drained = 0;
  [[maybe_unused]] const ssize_t got = read(wakeFd_, &drained, sizeof drained);
}

bool BusFace::ReadProgram() {
  bool wantOut;
  {
    std::lock_guard guard(outLock_);
    wantOut = !pending_.empty();
  }
  pollfd watch[3] = {{master_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                     {wakeFd_, POLLIN, 0},
                     {inotify_, POLLIN, 0}};
  if (poll(watch, 3, kIdlePollMs) <= 0) {
    return true;
  }
  if (watch[1].revents != 0) {
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t got = read(wakeFd_, &drained, sizeof drained);
  }
  if ((watch[0].revents & POLLIN) != 0) {
    ReadInput();
  }
  if ((watch[0].revents & POLLOUT) != 0) {
    std::lock_guard guard(outLock_);
    Flush();
  }
  return watch[2].revents == 0 || !DrainNotices();
}

bool BusFace::ReadInput() {
  char buffer[kReadBytes];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) {
    return false;
  }
  decoder_.Feed(buffer, static_cast<std::size_t>(got));
  while (const auto line = decoder_.Next()) {
    Handle(*line);
  }
  return true;
}

void BusFace::Handle(const slcan::Line& line) {
  using slcan::Kind;
  const std::string done = slcan::Encode("");
  const std::string bell(1, slcan::kBell);
  bool open;
  {
    std::lock_guard guard(lock_);
    open = node_ != nullptr;
  }
  switch (line.kind) {
    case Kind::kFrame:
      if (!open || listenOnly_) {
        return Answer(bell);
      }
      PutOnBus(line.frame);
      return Answer(slcan::EncodeSent(line.frame));
    case Kind::kBitrate:
    case Kind::kBitTiming:
      if (open) {
        return Answer(bell);
      }
      bitTime_ = line.kind == Kind::kBitrate ? BitTimeOfCode(line.value)
                                             : BitTimeOfRegisters(line.value);
      return Answer(done);
    case Kind::kOpen:
    case Kind::kListenOnly:
      if (open) {
        return Answer(bell);
      }
      Join(line.kind == Kind::kListenOnly);
      return Answer(done);
    case Kind::kClose:
      if (!open) {
        return Answer(bell);
      }
      Leave();
      return Answer(done);
    case Kind::kStatusQuery: {
      // The overrun is forgotten only once its answer is on its way: an
      // answer that does not fit behind the frames the program has not read
      // is lost, and the next F reports the overrun again.
      std::lock_guard guard(outLock_);
      if (Queue(slcan::EncodeStatus(overrun_ ? slcan::kDataOverrun : 0))) {
        overrun_ = false;
      }
      return Flush();
    }
    case Kind::kVersionQuery:
      return Answer(slcan::Encode("V0101"));
    case Kind::kSerialQuery: {
      const char* hex = "0123456789ABCDEF";
      const std::string serial = std::string("NLV") + hex[devIndex_ & 0xF] + hex[canIndex_ & 0xF];
      return Answer(slcan::Encode(serial));
    }
    case Kind::kTimestamps: {
      std::lock_guard guard(lock_);
      timestamps_ = line.value == 1;
    }
      return Answer(done);
    case Kind::kAcceptCode:
    case Kind::kAcceptMask:
    case Kind::kDone:
      return Answer(done);
    case Kind::kRefused:
      return;  // a bell from the program: nothing to answer
    case Kind::kMalformed:
    case Kind::kOverlong:
      ++counters_.malformed;
      return Answer(bell);
    default:  // answers an adapter gives, sent to us
      return Answer(bell);
  }
}

void BusFace::PutOnBus(const CANFrame& frame) {
  std::shared_ptr<orbalink::BusNode> node;
  {
    std::lock_guard guard(lock_);
    node = node_;
  }
  // A full transmit queue (a paced bus is busy) holds the program back, as
  // a real adapter's flow would; nothing is dropped.
  while (!stopping_) {
    if (node->Transmit(&frame, 1) == 1) {
      ++counters_.framesIn;
      return;
    }
    node->WaitForRoom();
  }
}

void BusFace::Join(bool listenOnly) {
  auto node = orbalink::BusNode::Join(orbalink::Bus::Shared(devIndex_, canIndex_), bitTime_,
                                      orbalink::PacingEnabled());
  {
    std::lock_guard guard(lock_);
    node_ = std::move(node);
    listenOnly_ = listenOnly;
    ++session_;
  }
  changed_.notify_all();
}

void BusFace::Leave() {
  std::shared_ptr<orbalink::BusNode> node;
  {
    std::lock_guard guard(lock_);
    node = std::move(node_);
    ++session_;
  }
  if (node) {
    node->Leave();
  }
  changed_.notify_all();
}

bool BusFace::Queue(const std::string& text) {
  if (muted_ || pending_.size() + text.size() > kMaxPendingBytes) {
    return false;
  }
  pending_ += text;
  return true;
}

void BusFace::Answer(const std::string& text) {
  std::lock_guard guard(outLock_);
  Queue(text);  // answers to a program that does not read are lost with its frames
  Flush();
}

void BusFace::Flush() {
  if (pending_.empty()) {
    return;
  }
  const ssize_t wrote = write(master_, pending_.data(), pending_.size());
  if (wrote > 0) {
    pending_.erase(0, static_cast<std::size_t>(wrote));
  }
  if (!pending_.empty()) {
    Wake();  // the reader writes the rest when the terminal takes it
  }
}

void BusFace::WriteLoop() {
  std::vector<CANFrame> batch(kBatch);
  std::shared_ptr<orbalink::BusNode> node;
  unsigned long long droppedSeen = 0;  // of node
  while (!stopping_) {
    std::uint64_t session;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return stopping_ || node_ != nullptr; });
      if (node_ != node) {
        droppedSeen = 0;
      }
      node = node_;
      session = session_;
    }
    if (!node) {
      break;
    }
    const LONG got = node->Receive(batch.data(), kBatch, kReceiveWaitMs);
    if (const unsigned long long dropped = node->Dropped(); dropped != droppedSeen) {
      // The node's own queue overflowed: this reader fell far behind.
      counters_.framesLost += dropped - droppedSeen;
      droppedSeen = dropped;
      std::lock_guard guard(outLock_);
      overrun_ = true;
    }
    if (got <= 0) {
      continue;
    }
    bool stamped;
    {
      std::lock_guard guard(lock_);
      if (session != session_) {
        continue;  // the program closed the channel meanwhile
      }
      stamped = timestamps_;
    }
    const std::optional<std::uint16_t> stamp =
        stamped ? std::optional<std::uint16_t>(MillisecondStamp()) : std::nullopt;
    std::lock_guard guard(outLock_);
    for (LONG i = 0; i < got; ++i) {
      if (Queue(slcan::EncodeFrame(batch[static_cast<std::size_t>(i)], stamp))) {
        ++counters_.framesOut;
      } else {
        ++counters_.framesLost;
        overrun_ = true;
      }
    }
    Flush();
  }
}

}  // namespace slcan
