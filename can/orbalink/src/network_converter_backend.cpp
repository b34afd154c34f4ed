// Device type 12, network CAN converter: one channel carried over TCP to a
// socketcand server. The address arrives through SetReference (kind 0: the
// address text, kind 1: a pointer to the 32-bit port), the local port through
// Open. The remote bus opened is the one named after a "/" in the address
// text ("10.0.0.7/vcan1"), else "can0"; port 0 means socketcand's 29536.
#include "builtin_backends.h"

#include "converter_link.h"
#include "single_link_device.h"

#include <cstring>
#include <memory>
#include <string>

namespace orbalink {
namespace {

constexpr std::size_t kMaxAddressText = 255;

class NetworkConverterDevice final : public SingleLinkDevice<ConverterLink> {
 public:
  NetworkConverterDevice() : SingleLinkDevice(0) {}

  bool Open(DWORD devIndex, DWORD reserved) override {
    devIndex_ = devIndex;
    localPort_ = reserved;
    return reserved <= 0xFFFF;
  }

  bool SetReference(DWORD canIndex, DWORD kind, PVOID data) override {
    if (canIndex != 0 || data == nullptr || kind > 1) {
      return false;
    }
    std::lock_guard guard(lock_);
    if (kind == 0) {
      const char* text = static_cast<const char*>(data);
      text_.assign(text, strnlen(text, kMaxAddressText));
    } else {
      std::memcpy(&devPort_, data, sizeof devPort_);
    }
    return true;
  }

  bool Start(DWORD canIndex) override {
    if (canIndex != 0) {
      return false;
    }
    std::shared_ptr<ConverterLink> link;
    {
      std::lock_guard guard(lock_);
      if (link_) {
        return link_->Connected();
      }
      const ConverterAddress address = Address();
      link_ = std::make_shared<ConverterLink>(
          address, "network CAN converter 12-" + std::to_string(devIndex_) + " at " +
                       address.host + ":" + std::to_string(address.port) + " bus " + address.bus);
      link = link_;
    }
    return link->Start();
  }

  // Under lock_.
  ConverterAddress Address() const {
    ConverterAddress address;
    const std::size_t slash = text_.find('/');
    address.host = text_.substr(0, slash);
    if (slash != std::string::npos && slash + 1 < text_.size()) {
      address.bus = text_.substr(slash + 1);
    }
    if (devPort_ != 0 && devPort_ <= 0xFFFF) {
      address.port = static_cast<std::uint16_t>(devPort_);
    }
    address.localPort = static_cast<std::uint16_t>(localPort_);
    address.bitrate = bitrate_;
    return address;
  }

  // Under lock_.
  DWORD localPort_ = 0;
  std::string text_;  // the address text: "host" or "host/bus"
  DWORD devPort_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeNetworkConverterDevice() {
  return std::make_unique<NetworkConverterDevice>();
}

}  // namespace orbalink
