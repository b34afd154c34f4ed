// The tty link of one SLCAN adapter channel (see slcan_link.h).
#include "slcan_link.h"

#include "frame_check.h"

#include <orbalink/clock.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace orbalink {
namespace {

// Each Command's write and wait for the answer share this one limit, because the deadline is set
// before the write.
constexpr auto kAnswerLimit = std::chrono::seconds(1);
// Pause between failed attempts to open and configure the tty.
constexpr auto kReopenDelay = std::chrono::milliseconds(200);
// Interval between F status queries while serving; it also bounds each poll in Serve.
constexpr auto kStatusPeriod = std::chrono::milliseconds(500);
// Longest wait for the tty to take more bytes of the closing C when the link stops.
constexpr int kStopWriteMs = 100;

struct Speed {
  unsigned baud;
  speed_t code;
};
// Only these exact baud rates are accepted: 115200 maps to B115200, while 100000 finds no entry,
// so OpenTty fails.
constexpr Speed kSpeeds[] = {{9600, B9600},       {19200, B19200},     {38400, B38400},
                             {57600, B57600},     {115200, B115200},   {230400, B230400},
                             {460800, B460800},   {500000, B500000},   {576000, B576000},
                             {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
                             {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000},
                             {4000000, B4000000}};

// Linear scan of kSpeeds; nullptr when the rate is not listed.
const Speed* FindSpeed(unsigned baud) {
  for (const Speed& speed : kSpeeds) {
    if (speed.baud == baud) {
      return &speed;
    }
  }
  return nullptr;
}

// Time left as a poll timeout, clamped to 0..60000 ms: 1.5 s left gives 1500, and a passed
// deadline gives 0, so poll returns at once.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

// Keeps writing after partial writes; when write takes nothing (EAGAIN, EINTR or 0), it polls for
// room for up to waitMs. A timeout, a hang-up or a hard error returns false.
bool WriteAll(int fd, const std::string& text, int waitMs) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
    pollfd watch{fd, POLLOUT, 0};
    if (::poll(&watch, 1, waitMs) <= 0 || (watch.revents & (POLLERR | POLLHUP)) != 0) {
      return false;
    }
  }
  return true;
}

// Joins the set error flags in this fixed order: warning plus overrun gives "error warning, data
// overrun", and no flag gives "no errors".
std::string FlagNames(std::uint8_t flags) {
  std::string names;
  const auto add = [&](std::uint8_t bit, const char* name) {
    if ((flags & bit) != 0) {
      names += names.empty() ? name : std::string(", ") + name;
    }
  };
  add(slcan::kErrorWarning, "error warning");
  add(slcan::kErrorPassive, "error passive");
  add(slcan::kBusError, "bus error");
  add(slcan::kDataOverrun, "data overrun");
  return names.empty() ? "no errors" : names;
}

}  // namespace

bool IsTtySpeed(unsigned baud) { return FindSpeed(baud) != nullptr; }

SlcanLink::SlcanLink(SlcanPort port, std::string name)
    : port_(std::move(port)), name_(std::move(name)) {}

SlcanLink::~SlcanLink() { Stop(); }

void SlcanLink::Report(const std::string& what) {
  std::printf("Orbalink: %s: %s\n", name_.c_str(), what.c_str());
  std::fflush(stdout);
}

// Run calls thread_.Attempted after each open attempt, and the result is connected_ as read once
// thread_.Start returns.
bool SlcanLink::Start() {
  thread_.Start([this] { Run(); });
  return Connected();
}

// The thread stops first, so Run can send C and close the tty; closing rx_ then releases any
// waiting Receive.
void SlcanLink::Stop() {
  thread_.Stop();
  rx_.Close();
}

bool SlcanLink::Connected() {
  std::lock_guard guard(outLock_);
  return connected_;
}

SlcanErrorInfo SlcanLink::ErrorInfo() {
  std::lock_guard guard(outLock_);
  return info_;
}

// Loops until stopped: open and configure, then serve until the tty fails, then open again. down
// keeps each outage to one report.
void SlcanLink::Run() {
  bool down = false;      // the tty's absence has been reported
  bool opened = false;    // the channel was open once
  while (thread_.Running()) {
    const int fd = OpenTty();
    // Configure runs only on a tty that opened.
    const bool configured = fd >= 0 && Configure(fd);
    if (configured) {
      // Publishing fd_ and connected_ under the lock is what lets Transmit start queueing and
      // writing.
      std::lock_guard guard(outLock_);
      fd_ = fd;
      connected_ = true;
      if (opened) {
        ++info_.reopened;
      }
    }
    // Signalled after every attempt, whether it worked or not.
    thread_.Attempted(true);
    if (!configured) {
      if (fd >= 0) {
        ::close(fd);
      }
      if (!down) {
        down = true;
        Report(opened ? "the adapter is gone; reopening when it is back"
                      : "cannot open the adapter; retrying");
      }
      // WaitFor returns false when the thread is told to stop.
      if (!thread_.WaitFor(kReopenDelay)) {
        break;
      }
      continue;
    }
    if (down) {
      Report("the adapter is back; channel open");
    }
    down = false;
    opened = true;
    Serve(fd);
    // Serve returns either because the thread is stopping or because the tty failed; only stopping
    // sends C and leaves the loop.
    const bool stopping = !thread_.Running();
    if (stopping) {
      WriteAll(fd, slcan::Encode("C"), kStopWriteMs);
    }
    Lose(fd);
    if (stopping) {
      break;
    }
    down = true;
    Report("the adapter is gone; reopening when it is back");
  }
}

// Non-blocking raw tty at port_.baud, returning -1 on any failure. A baud missing from kSpeeds
// fails here, after open.
int SlcanLink::OpenTty() {
  const int fd = ::open(port_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  termios settings{};
  const Speed* speed = FindSpeed(port_.baud);
  if (speed == nullptr || tcgetattr(fd, &settings) != 0) {
    ::close(fd);
    return -1;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  // Reads return at once with whatever is there.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetspeed(&settings, speed->code) != 0 || tcsetattr(fd, TCSANOW, &settings) != 0) {
    ::close(fd);
    return -1;
  }
  // Drops bytes left from before the open, so stale lines do not reach Configure.
  tcflush(fd, TCIOFLUSH);
  return fd;
}

// Resetting the decoder keeps a partial line from an earlier tty out of the new one.
bool SlcanLink::Configure(int fd) {
  decoder_.Reset();
  // The channel may be open from an earlier user: close it first, whatever
  // the answer (a closed channel refuses C).
  if (Command(fd, slcan::Encode("C")) == Answer::kNone) {
    return false;
  }
  // bitrateCode 8 sends "S8".
  const std::string rate = "S" + std::to_string(port_.bitrateCode);
  // Only an explicit refusal is reported; the channel is still opened.
  if (Command(fd, slcan::Encode(rate)) == Answer::kRefused) {
    Report("the adapter refused " + rate + "; it keeps its own bit rate");
  }
  // The channel counts as configured only when O gets a positive answer.
  return Command(fd, slcan::Encode("O")) == Answer::kDone;
}

SlcanLink::Answer SlcanLink::Command(int fd, const std::string& command) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  if (!WriteAll(fd, command, MillisecondsUntil(deadline))) {
    return Answer::kNone;
  }
  char buffer[256];
  for (;;) {
    // Lines already decoded are checked first; lines of other kinds are consumed and ignored here.
    while (const auto line = decoder_.Next()) {
      if (line->kind == slcan::Kind::kDone) {
        return Answer::kDone;
      }
      if (line->kind == slcan::Kind::kRefused) {
        return Answer::kRefused;
      }
    }
    // The wake descriptor lets Stop cut the wait short.
    pollfd watch[2] = {{fd, POLLIN, 0}, {thread_.WakeFd(), POLLIN, 0}};
    if (::poll(watch, 2, MillisecondsUntil(deadline)) <= 0 || watch[1].revents != 0 ||
        (watch[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return Answer::kNone;  // out of time, stopping, or the tty went away
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      }
      return Answer::kNone;
    }
    decoder_.Feed(buffer, static_cast<std::size_t>(got));
  }
}

// Lines that arrived with the answer to O are handled before polling.
void SlcanLink::Serve(int fd) {
  while (const auto line = decoder_.Next()) {  // came with the answer to O
    Handle(*line);
  }
  // Starting at now queues the first F on the first pass.
  auto nextStatus = std::chrono::steady_clock::now();
  while (thread_.Running()) {
    bool wantOut = false;
    {
      std::lock_guard guard(outLock_);
      if (std::chrono::steady_clock::now() >= nextStatus) {
        nextStatus = std::chrono::steady_clock::now() + kStatusPeriod;
        pending_ += slcan::Encode("F");
        ++statusDue_;
      }
      wantOut = !pending_.empty();
    }
    // POLLOUT is requested only while pending_ holds bytes; otherwise a writable tty would wake
    // poll constantly.
    pollfd watch[2] = {{fd, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                       {thread_.WakeFd(), POLLIN, 0}};
    // The timeout runs to the next status query; an interrupted poll just loops.
    if (::poll(watch, 2, MillisecondsUntil(nextStatus)) < 0 && errno != EINTR) {
      break;
    }
    // Clears wakes from Transmit or Stop; after a Stop, the loop condition then ends serving.
    if (watch[1].revents != 0) {
      thread_.DrainWake();
    }
    if ((watch[0].revents & (POLLERR | POLLNVAL)) != 0) {
      break;
    }
    // A hang-up goes through ReadLines, whose read of 0 ends serving.
    if ((watch[0].revents & (POLLIN | POLLHUP)) != 0 && !ReadLines(fd)) {
      break;
    }
    // Flush runs under the lock because Transmit appends to pending_ and writes it too.
    if ((watch[0].revents & POLLOUT) != 0) {
      std::lock_guard guard(outLock_);
      if (!Flush(fd)) {
        break;
      }
    }
  }
}

// One read of up to 4096 bytes; returns false only on hang-up or a hard read error.
bool SlcanLink::ReadLines(int fd) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) {
    return errno == EAGAIN || errno == EINTR;
  }
  if (got == 0) {
    return false;  // hung up
  }
  decoder_.Feed(buffer, static_cast<std::size_t>(got));
  while (const auto line = decoder_.Next()) {
    {
      std::lock_guard guard(outLock_);
      // Updated once per decoded line, so a read that completes no line leaves the count as it
      // was.
      info_.malformed = decoder_.Malformed();
    }
    Handle(*line);
  }
  return true;
}

void SlcanLink::Handle(const slcan::Line& line) {
  switch (line.kind) {
    case slcan::Kind::kFrame: {
      CANFrame frame = line.frame;
      // The adapter's ms time stamp, in the library's units of 100 us.
      frame.time_valid = line.timestamp ? 1 : 0;
      // A time stamp of 1234 ms becomes 12340.
      frame.timestamp = line.timestamp ? static_cast<ULONG>(*line.timestamp) * 10 : 0;
      rx_.Push(frame, Now());
      break;
    }
    case slcan::Kind::kStatus:
      NoteFlags(static_cast<std::uint8_t>(line.value));
      Answered(Answer::kStatus);
      break;
    case slcan::Kind::kDone:
    // A bare CR and z/Z both count as a positive answer.
    case slcan::Kind::kSent:
      Answered(Answer::kDone);
      break;
    case slcan::Kind::kRefused:
      Answered(Answer::kRefused);
      break;
    default:
      break;
  }
}

// A status answer settles a status query. Any other answer goes to a frame while frames are due,
// and otherwise to a status query.
void SlcanLink::Answered(Answer answer) {
  bool firstRefusal = false;
  {
    std::lock_guard guard(outLock_);
    if (answer == Answer::kStatus) {
      // Decrements without going below zero.
      statusDue_ -= statusDue_ > 0 ? 1 : 0;
      return;
    }
    if (answer == Answer::kRefused) {
      ++info_.refused;
    }
    // Only the status query and frames are sent while open; a status query
    // is refused by no adapter that answered it once, so a bell while
    // frames are due is a refused frame. Counts stop at zero, so answers
    // lost in broken lines never shift the later ones.
    if (framesDue_ == 0) {
      statusDue_ -= statusDue_ > 0 ? 1 : 0;
      return;
    }
    --framesDue_;
    if (answer == Answer::kRefused) {
      // The post-increment test is true only when the count was zero, and info_ is not reset on
      // reopen, so this is reported once per link.
      firstRefusal = info_.framesRefused++ == 0;
    }
  }
  if (firstRefusal) {
    Report("the adapter refused a frame (its transmit buffer is full or the bus is off); "
           "refused frames are counted");
  }
}

// Counts each error flag on its 0-to-1 edge: going from warning to warning plus passive adds one
// to errorPassives only.
void SlcanLink::NoteFlags(std::uint8_t flags) {
  constexpr std::uint8_t kErrors =
      slcan::kErrorWarning | slcan::kErrorPassive | slcan::kBusError | slcan::kDataOverrun;
  std::uint8_t before;
  {
    std::lock_guard guard(outLock_);
    before = info_.flags;
    const std::uint8_t rising = flags & static_cast<std::uint8_t>(~before);
    info_.errorWarnings += (rising & slcan::kErrorWarning) ? 1 : 0;
    info_.errorPassives += (rising & slcan::kErrorPassive) ? 1 : 0;
    info_.busErrors += (rising & slcan::kBusError) ? 1 : 0;
    info_.overruns += (rising & slcan::kDataOverrun) ? 1 : 0;
    info_.flags = flags;
  }
  // Only a change in the four error bits is reported, while all bits of flags are stored.
  if ((before & kErrors) != (flags & kErrors)) {
    Report("bus status: " + FlagNames(flags & kErrors));
  }
}

// One write per call under outLock_. The written prefix is erased and the rest waits for the next
// POLLOUT or Transmit.
bool SlcanLink::Flush(int fd) {
  if (pending_.empty()) {
    return true;
  }
  const ssize_t wrote = ::write(fd, pending_.data(), pending_.size());
  if (wrote < 0) {
    return errno == EAGAIN || errno == EINTR;
  }
  pending_.erase(0, static_cast<std::size_t>(wrote));
  return true;
}

void SlcanLink::Lose(int fd) {
  {
    std::lock_guard guard(outLock_);
    // Frames written but not yet answered may or may not have reached the
    // bus; those still pending never did, and were taken: count them.
    info_.framesLost += static_cast<std::uint64_t>(
        std::count_if(pending_.begin(), pending_.end(),
                      [](char c) { return c == 't' || c == 'T' || c == 'r' || c == 'R'; }));
    pending_.clear();
    // Zeroed dues keep the next connection's answers from being matched to frames of this one.
    framesDue_ = 0;
    statusDue_ = 0;
    connected_ = false;
    // fd_ is cleared under the lock before the close, so Transmit, which checks connected_, never
    // writes to a closed descriptor.
    fd_ = -1;
  }
  ::close(fd);
}

// Accepts frames in order until the first invalid one or until pending_ reaches kMaxPendingBytes.
// The check comes before each append, so one frame may go past the limit. Returns 0 while
// disconnected.
LONG SlcanLink::Transmit(const CANFrame* frames, ULONG count) {
  std::lock_guard guard(outLock_);
  if (!connected_) {
    return 0;
  }
  LONG accepted = 0;
  for (ULONG i = 0; i < count && IsValidFrame(frames[i]); ++i) {
    if (pending_.size() >= kMaxPendingBytes) {
      break;
    }
    pending_ += slcan::EncodeFrame(frames[i]);
    ++framesDue_;
    ++accepted;
  }
  // Tries to write at once from the caller's thread; any failure or leftover wakes the link
  // thread, which then polls for POLLOUT or sees the error.
  if (!pending_.empty()) {
    if (!Flush(fd_)) {
      thread_.Wake();  // the link thread finds the failure
    } else if (!pending_.empty()) {
      thread_.Wake();
    }
  }
  return accepted;
}

}  // namespace orbalink
