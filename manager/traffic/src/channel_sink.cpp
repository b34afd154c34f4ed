// The sink that replays onto a mapped channel (see channel_sink.h).
#include <traffic/channel_sink.h>

#include <orbalink/orbalink.h>
#include <orbalink/pacing.h>
#include <orbalink/virtual_bus.h>

#include <chrono>

namespace name_traffic {
namespace {

constexpr unsigned char kVirtualBusType = 1;

// A node of its own on the channel's virtual bus.
class BusNodeSink final : public FrameSink {
 public:
  BusNodeSink(ChannelKey channel, unsigned bitRate)
      : node_(orbalink::BusNode::Join(
            orbalink::Bus::Shared(channel.devIndex, channel.canIndex),
            std::chrono::nanoseconds(1'000'000'000LL / (bitRate == 0 ? 1'000'000 : bitRate)),
            orbalink::PacingEnabled())) {}
  ~BusNodeSink() override { node_->Leave(); }

  long Send(const CANFrame* frames, unsigned long count) override {
    return node_->Transmit(frames, count);
  }

 private:
  std::shared_ptr<orbalink::BusNode> node_;
};

// The channel itself, through the CAN interface library.
class ChannelTransmitSink final : public FrameSink {
 public:
  explicit ChannelTransmitSink(ChannelKey channel) : channel_(channel) {}

  long Send(const CANFrame* frames, unsigned long count) override {
    return VCI_Transmit(channel_.devType, channel_.devIndex, channel_.canIndex, frames, count);
  }

 private:
  const ChannelKey channel_;
};

}  // namespace

std::unique_ptr<FrameSink> OpenChannelSink(ChannelKey channel, unsigned bitRate) {
  if (channel.devType == kVirtualBusType &&
      orbalink::Bus::IsMachineBus(channel.devIndex, channel.canIndex)) {
    return std::make_unique<BusNodeSink>(channel, bitRate);
  }
  return std::make_unique<ChannelTransmitSink>(channel);
}

}  // namespace name_traffic
