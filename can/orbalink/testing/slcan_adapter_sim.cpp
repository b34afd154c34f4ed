// The simulated SLCAN adapter (see slcan_adapter_sim.h).
#include "slcan_adapter_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace orbalink::testing {
namespace {

// This is the delay the kSlow variant inserts before answering a batch of lines read together.
constexpr auto kSlowAnswer = std::chrono::milliseconds(300);
// This is the poll timeout and idle sleep. It also bounds how long the destructor waits for Run to
// notice stopping_.
constexpr int kPollMs = 10;

}  // namespace

SlcanAdapterSim::SlcanAdapterSim(std::filesystem::path link, Variant variant)
    : link_(std::move(link)), variant_(variant) {
  {
    std::lock_guard guard(lock_);
    // The terminal is opened before the thread starts, so Run finds master_ set on its first pass.
    OpenTerminal();
  }
  thread_ = std::thread([this] { Run(); });
}

SlcanAdapterSim::~SlcanAdapterSim() {
  stopping_ = true;
  // The thread is joined before Unplug so the terminal is closed only after Run has stopped.
  thread_.join();
  Unplug();
}

void SlcanAdapterSim::OpenTerminal() {
  // The master is non-blocking so the read in Run never stalls while it holds lock_.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  char name[128];
  termios settings{};
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0 || tcgetattr(master_, &settings) != 0) {
    // Any failure aborts the process, since the simulator cannot work without a terminal.
    std::abort();
  }
  cfmakeraw(&settings);
  tcsetattr(master_, TCSANOW, &settings);
  // The symlink is made under a staging name and then renamed over link_, so the link is swapped
  // in one step. Removing the staging name first clears one left behind earlier, which
  // create_symlink would otherwise refuse.
  const std::filesystem::path staging = link_.string() + ".new";
  std::filesystem::remove(staging);
  std::filesystem::create_symlink(name, staging);
  std::filesystem::rename(staging, link_);
  // A fresh terminal starts with an empty decoder and a closed channel, as a replugged adapter
  // would.
  decoder_.Reset();
  open_ = false;
}

void SlcanAdapterSim::Unplug() {
  std::lock_guard guard(lock_);
  if (master_ >= 0) {
    // Closing the master hangs up the slave side. The link is removed with its error ignored,
    // because it may already be gone.
    close(master_);
    master_ = -1;
  }
  std::error_code ignored;
  std::filesystem::remove(link_, ignored);
}

void SlcanAdapterSim::Plug() {
  std::lock_guard guard(lock_);
  // The terminal is reopened only when unplugged, so a second Plug keeps the current one.
  if (master_ < 0) {
    OpenTerminal();
  }
}

void SlcanAdapterSim::Write(const std::string& bytes) {
  // Callers hold lock_. While unplugged the bytes are discarded, and a short write is not retried.
  if (master_ >= 0) {
    [[maybe_unused]] const ssize_t wrote = write(master_, bytes.data(), bytes.size());
  }
}

void SlcanAdapterSim::Inject(const CANFrame& frame) {
  std::lock_guard guard(lock_);
  const std::string line =
      slcan::EncodeFrame(frame, timestamps_ ? std::optional<std::uint16_t>(1234) : std::nullopt);
  // The kDropsMidFrame variant sends only the first half of the first injected line, once; later
  // frames go out whole.
  if (variant_ == Variant::kDropsMidFrame && !dropped_) {
    dropped_ = true;
    Write(line.substr(0, line.size() / 2));
    return;
  }
  Write(line);
}

void SlcanAdapterSim::SendRaw(const std::string& bytes) {
  std::lock_guard guard(lock_);
  Write(bytes);
}

void SlcanAdapterSim::SetFlags(std::uint8_t flags) {
  std::lock_guard guard(lock_);
  flags_ = flags;
}

void SlcanAdapterSim::RefuseFrames(bool refuse) {
  std::lock_guard guard(lock_);
  refuse_ = refuse;
}

std::vector<CANFrame> SlcanAdapterSim::Sent() {
  std::lock_guard guard(lock_);
  return sent_;
}

std::vector<std::string> SlcanAdapterSim::Commands() {
  std::lock_guard guard(lock_);
  return commands_;
}

bool SlcanAdapterSim::ChannelOpen() {
  std::lock_guard guard(lock_);
  return open_;
}

int SlcanAdapterSim::BitrateCode() {
  std::lock_guard guard(lock_);
  return bitrateCode_;
}

bool SlcanAdapterSim::WaitUntil(const std::function<bool()>& pred,
                                std::chrono::milliseconds limit) {
  // pred is polled every 5 ms without lock_, and the function returns false if pred is still false
  // at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void SlcanAdapterSim::Run() {
  while (!stopping_) {
    int fd;
    {
      std::lock_guard guard(lock_);
      fd = master_;
    }
    pollfd watch{fd, POLLIN, 0};
    // With no program holding the slave, poll reports a hang-up without POLLIN, so this branch
    // sleeps instead of spinning.
    if (fd < 0 || poll(&watch, 1, kPollMs) <= 0 || (watch.revents & POLLIN) == 0) {
      // No terminal, or no program holds it (a hang-up shows at once).
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    std::vector<slcan::Line> lines;
    {
      std::lock_guard guard(lock_);
      char buffer[512];
      // master_ is checked again under the lock because Unplug may have closed it after fd was
      // read. A read of 0 or less just restarts the loop.
      const ssize_t got = master_ >= 0 ? read(master_, buffer, sizeof buffer) : -1;
      if (got <= 0) {
        continue;
      }
      decoder_.Feed(buffer, static_cast<std::size_t>(got));
      // The decoder keeps a partial line across reads; only complete lines are drained here.
      while (auto line = decoder_.Next()) {
        lines.push_back(std::move(*line));
      }
    }
    // The answers run after the lock is released, and each Answer takes the lock itself, so the
    // slow variant's sleep does not block Inject, SendRaw or the getters.
    if (variant_ == Variant::kSlow && !lines.empty()) {
      std::this_thread::sleep_for(kSlowAnswer);
    }
    for (const slcan::Line& line : lines) {
      Answer(line);
    }
  }
}

void SlcanAdapterSim::Answer(const slcan::Line& line) {
  using slcan::Kind;
  std::lock_guard guard(lock_);
  // An empty encoded line serves as the acknowledgement and a bell as the refusal.
  const std::string done = slcan::Encode("");
  const std::string bell(1, slcan::kBell);
  switch (line.kind) {
    case Kind::kFrame:
      // Frames are refused with a bell while the channel is closed or RefuseFrames is on. Accepted
      // frames are recorded, and kAnswersCr acknowledges them with the plain empty line instead of
      // EncodeSent.
      if (!open_ || refuse_) {
        Write(bell);
        return;
      }
      sent_.push_back(line.frame);
      Write(variant_ == Variant::kAnswersCr ? done : slcan::EncodeSent(line.frame));
      return;
    case Kind::kBitrate:
      commands_.push_back("S" + std::to_string(line.value));
      // The bit rate can change only while the channel is closed; the command is recorded even
      // when it is refused.
      if (open_) {
        Write(bell);
        return;
      }
      bitrateCode_ = static_cast<int>(line.value);
      break;
    case Kind::kOpen:
    case Kind::kListenOnly:
      commands_.push_back(line.kind == Kind::kOpen ? "O" : "L");
      // Opening is refused while already open or while bitrateCode_ is negative, which counts as
      // no bit rate set.
      if (open_ || bitrateCode_ < 0) {
        Write(bell);
        return;
      }
      open_ = true;
      break;
    case Kind::kClose:
      commands_.push_back("C");
      if (!open_) {
        Write(bell);
        return;
      }
      open_ = false;
      break;
    case Kind::kStatusQuery:
      commands_.push_back("F");
      Write(slcan::EncodeStatus(flags_));
      // The overrun and bus-error flags are cleared once reported, so the next query shows them
      // only if they are set again; the other flags stay.
      flags_ &= static_cast<std::uint8_t>(~(slcan::kDataOverrun | slcan::kBusError));
      return;
    case Kind::kVersionQuery:
      Write(slcan::Encode("V1013"));
      return;
    case Kind::kSerialQuery:
      Write(slcan::Encode("NSIM1"));
      return;
    case Kind::kTimestamps:
      commands_.push_back("Z" + std::to_string(line.value));
      timestamps_ = line.value == 1;
      break;
    // These kinds are acknowledged without effect and are not recorded in commands_.
    case Kind::kBitTiming:
    case Kind::kAcceptCode:
    case Kind::kAcceptMask:
      break;
    // Any other kind is answered with a bell.
    default:
      Write(bell);
      return;
  }
  // Every command that reaches the break gets the empty-line acknowledgement.
  Write(done);
}

}  // namespace orbalink::testing
