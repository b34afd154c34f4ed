// Device type 0x41, SLCAN adapter: one channel carried over a tty in the
// SLCAN text protocol. The tty arrives through SetReference (kind 0: its
// path, optionally ending in "@baud", 115200 without); without one, card c
// uses the tty the machine's interfaces.ini names (/dev/ttyACM<c> by
// default). The service's bit timing is sent as the nearest of the
// adapter's S0..S8 rates, reported when it is not the same.
#include "builtin_backends.h"

#include "interface_settings.h"
#include "single_link_device.h"
#include "slcan_link.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace orbalink {
namespace {

constexpr std::size_t kMaxPathText = 255;
constexpr unsigned kTtySpeed = 115200;  // the tty's line speed unless the text names one

class SlcanDevice final : public SingleLinkDevice<SlcanLink> {
 public:
  SlcanDevice() : SingleLinkDevice(1000000) {}

  bool Open(DWORD devIndex, DWORD) override {
    devIndex_ = devIndex;
    return true;
  }

  bool SetReference(DWORD canIndex, DWORD kind, PVOID data) override {
    if (canIndex != 0 || data == nullptr || kind != 0) {
      return false;
    }
    const char* text = static_cast<const char*>(data);
    std::lock_guard guard(lock_);
    text_.assign(text, strnlen(text, kMaxPathText));
    return true;
  }

  bool Start(DWORD canIndex) override {
    if (canIndex != 0) {
      return false;
    }
    std::shared_ptr<SlcanLink> link;
    {
      std::lock_guard guard(lock_);
      if (link_) {
        return link_->Connected();
      }
      const std::string text = text_.empty() ? SlcanTty(devIndex_) : text_;
      const std::optional<TtyName> tty = ParseTtyName(text);
      if (!tty || !IsTtySpeed(tty->speed == 0 ? kTtySpeed : tty->speed)) {
        std::printf("Orbalink: SLCAN adapter 65-%lu: \"%s\" is not a tty path (with a line "
                    "speed the tty takes)\n",
                    static_cast<unsigned long>(devIndex_), text.c_str());
        std::fflush(stdout);
        return false;
      }
      SlcanPort port;
      port.path = tty->path;
      port.baud = tty->speed == 0 ? kTtySpeed : tty->speed;
      port.bitrateCode = slcan::NearestBitrateCode(bitrate_);
      link_ = std::make_shared<SlcanLink>(
          port, "SLCAN adapter 65-" + std::to_string(devIndex_) + " on " + port.path);
      link = link_;
      ReportRate(port);
    }
    return link->Start();
  }

  // Under lock_.
  void ReportRate(const SlcanPort& port) const {
    const std::uint32_t used = slcan::kBitrates[port.bitrateCode];
    if (used != bitrate_) {
      std::printf("Orbalink: SLCAN adapter 65-%lu on %s: the service's bit rate %u is not an "
                  "SLCAN rate; the adapter runs at %u (S%u)\n",
                  static_cast<unsigned long>(devIndex_), port.path.c_str(), bitrate_, used,
                  port.bitrateCode);
      std::fflush(stdout);
    }
  }

  std::string text_;  // the tty text: "path" or "path@baud"; under lock_
};

}  // namespace

std::unique_ptr<Backend> MakeSlcanDevice() { return std::make_unique<SlcanDevice>(); }

}  // namespace orbalink
