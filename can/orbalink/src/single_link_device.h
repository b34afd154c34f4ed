// The part shared by device types of one channel carried by one link object
// (an SLCAN tty, a socketcand connection): the link made at Start and stopped
// at Close, the service's bit rate kept from Init, and the frame calls handed
// to the link. A type adds Open, SetReference and Start, which makes link_.
#pragma once

#include <orbalink/bit_timing.h>

#include <orbalink/backend.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace orbalink {

template <typename Link>
class SingleLinkDevice : public Backend {
 public:
  void Close() override {
    std::shared_ptr<Link> link;
    {
      std::lock_guard guard(lock_);
      link = std::move(link_);
    }
    if (link) {
      link->Stop();
    }
  }

  bool Init(DWORD canIndex, const CANInitConfig& config) override {
    if (canIndex != 0) {
      return false;
    }
    const auto bit = BitTime(config.Timing0, config.Timing1);
    std::lock_guard guard(lock_);
    bitrate_ = static_cast<std::uint32_t>(1000000000LL / bit.count());
    return true;
  }

  LONG Transmit(DWORD canIndex, const CANFrame* frames, ULONG count) override {
    if (canIndex != 0) {
      return -1;
    }
    auto link = CurrentLink();
    return link ? link->Transmit(frames, count) : 0;
  }

  LONG ReceiveNum(DWORD canIndex) override {
    if (canIndex != 0) {
      return -1;
    }
    auto link = CurrentLink();
    return link ? link->ReceiveNum() : 0;
  }

  LONG Receive(DWORD canIndex, CANFrame* frames, ULONG max, INT waitMs) override {
    if (canIndex != 0) {
      return -1;
    }
    auto link = CurrentLink();
    return link ? link->Receive(frames, max, waitMs) : 0;
  }

 protected:
  explicit SingleLinkDevice(std::uint32_t bitrate) : bitrate_(bitrate) {}

  std::mutex lock_;  // guards the fields below and those of the type
  DWORD devIndex_ = 0;
  std::uint32_t bitrate_;       // the service's bit rate, from Init
  std::shared_ptr<Link> link_;  // set once started

 private:
  std::shared_ptr<Link> CurrentLink() {
    std::lock_guard guard(lock_);
    return link_;
  }
};

}  // namespace orbalink
