// The SocketCAN device type's pure parts: frame conversion both ways, error
// frames to error information, the bit rate check, the netlink bit rate.
#include "socketcan_frames.h"
#include "socketcan_link.h"

#include <gtest/gtest.h>

#include <linux/can/error.h>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

namespace orbalink {
namespace {

// Fills all eight data bytes with 0xA0 to 0xA7 whatever the length, so a test can tell whether
// bytes past the length, or a remote frame's bytes, were cleared on conversion.
CANFrame Frame(ULONG id, bool extended, bool remote, BYTE length) {
  CANFrame frame{};
  frame.id = id;
  frame.extended = extended ? 1 : 0;
  frame.remote = remote ? 1 : 0;
  frame.length = length;
  for (BYTE i = 0; i < 8; ++i) frame.data[i] = static_cast<BYTE>(0xA0 + i);
  return frame;
}

// The extended flag follows the frame's flag, not the identifier's width, so 0x5 marked extended
// still gets CAN_EFF_FLAG.
TEST(SocketCanFrames, ConvertBothWaysWithFlagsLengthAndData) {
  const struct {
    CANFrame frame;
    canid_t canId;
  } cases[] = {
      {Frame(0x123, false, false, 3), 0x123},
      {Frame(0x7FF, false, false, 8), 0x7FF},
      {Frame(0x000, false, false, 0), 0x000},
      {Frame(0x1ABCDEF0, true, false, 8), 0x1ABCDEF0 | CAN_EFF_FLAG},
      {Frame(0x5, true, false, 1), 0x5 | CAN_EFF_FLAG},  // extended though small
      {Frame(0x456, false, true, 4), 0x456 | CAN_RTR_FLAG},
      {Frame(0x1FFFFFFF, true, true, 0), 0x1FFFFFFF | CAN_EFF_FLAG | CAN_RTR_FLAG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.canId);
    const can_frame out = ToSocketFrame(c.frame);
    EXPECT_EQ(out.can_id, c.canId);
    EXPECT_EQ(out.can_dlc, c.frame.length);
    // A remote frame carries no data: for 0x456 remote with length 4, no bytes are compared and
    // all eight output bytes must be zero, while the DLC still reads 4.
    const BYTE dataBytes = c.frame.remote ? 0 : c.frame.length;
    EXPECT_EQ(std::memcmp(out.data, c.frame.data, dataBytes), 0);
    for (BYTE i = dataBytes; i < 8; ++i) EXPECT_EQ(out.data[i], 0) << "byte " << int{i};

    const auto back = FromSocketFrame(out);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->id, c.frame.id);
    EXPECT_EQ(back->extended, c.frame.extended);
    EXPECT_EQ(back->remote, c.frame.remote);
    EXPECT_EQ(back->length, c.frame.length);
    // The round trip is compared with the socket frame rather than the helper's frame, because the
    // 0xA0 padding bytes were zeroed on the way out.
    EXPECT_EQ(std::memcmp(back->data, out.data, 8), 0);
  }
}

TEST(SocketCanFrames, ErrorFramesAndOverlongFramesAreNotData) {
  can_frame error{};
  error.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
  error.can_dlc = CAN_ERR_DLC;
  EXPECT_FALSE(FromSocketFrame(error).has_value());
  can_frame fd{};
  fd.can_id = 0x10;
  fd.can_dlc = 12;
  EXPECT_FALSE(FromSocketFrame(fd).has_value());
}

// Places the class bits in can_id, the controller status in data[1] and the transmit and receive
// error counters in data[6] and data[7], the positions linux/can/error.h uses.
can_frame ErrorFrame(canid_t classes, std::uint8_t controller = 0, std::uint8_t tx = 0,
                     std::uint8_t rx = 0) {
  can_frame frame{};
  frame.can_id = CAN_ERR_FLAG | classes;
  frame.can_dlc = CAN_ERR_DLC;
  frame.data[1] = controller;
  frame.data[6] = tx;
  frame.data[7] = rx;
  return frame;
}

TEST(SocketCanErrors, ErrorFramesMoveTheBusState) {
  const struct {
    const char* name;
    BusState before;
    can_frame frame;
    BusState after;
  } cases[] = {
      {"bus-off", BusState::kActive, ErrorFrame(CAN_ERR_BUSOFF), BusState::kBusOff},
      {"rx warning", BusState::kActive, ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING),
       BusState::kWarning},
      {"tx warning", BusState::kActive, ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING),
       BusState::kWarning},
      {"passive wins over warning", BusState::kWarning,
       ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_RX_WARNING),
       BusState::kPassive},
      {"back to active", BusState::kPassive, ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE),
       BusState::kActive},
      {"overflow keeps the state", BusState::kPassive,
       ErrorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW), BusState::kPassive},
      {"restart after bus-off", BusState::kBusOff, ErrorFrame(CAN_ERR_RESTARTED),
       BusState::kActive},
      {"no ack keeps the state", BusState::kWarning, ErrorFrame(CAN_ERR_ACK), BusState::kWarning},
      {"protocol error keeps the state", BusState::kActive, ErrorFrame(CAN_ERR_PROT),
       BusState::kActive},
  };
  // Every case starts at four error frames and must end at five, with lastClass equal to the class
  // bits of can_id. Only the state differs between cases, and the ACK, protocol and RX overflow
  // classes leave it unchanged.
  for (const auto& c : cases) {
    ErrorInfo info;
    info.state = c.before;
    info.errorFrames = 4;
    const ErrorInfo after = ApplyErrorFrame(info, c.frame);
    EXPECT_EQ(after.state, c.after) << c.name;
    EXPECT_EQ(after.errorFrames, 5u) << c.name;
    EXPECT_EQ(after.lastClass, c.frame.can_id & CAN_ERR_MASK) << c.name;
  }
}

TEST(SocketCanErrors, CountersAreTakenOnlyWhenTheFrameCarriesThem) {
  ErrorInfo info;
  // CAN_ERR_CNT marks the frame as carrying counters, so 97 and 12 are taken. The ACK frame below
  // carries 1 and 1 without that flag, and the counts stay as they were.
  info = ApplyErrorFrame(info, ErrorFrame(CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING,
                                          97, 12));
  EXPECT_EQ(info.txErrors, 97);
  EXPECT_EQ(info.rxErrors, 12);
  info = ApplyErrorFrame(info, ErrorFrame(CAN_ERR_ACK, 0, 1, 1));
  EXPECT_EQ(info.txErrors, 97);
  EXPECT_EQ(info.rxErrors, 12);
  EXPECT_STREQ(BusStateName(BusState::kBusOff), "bus-off");
}

TEST(SocketCanBitrate, TimingPairsAndTheMismatchReport) {
  EXPECT_EQ(TimingBitrate(0x00, 0x14), 1000000u);
  EXPECT_EQ(TimingBitrate(0x00, 0x1C), 500000u);
  // This pair has the same second byte as the line above, and a first byte of 0x03 instead of 0x00
  // gives a quarter of the rate.
  EXPECT_EQ(TimingBitrate(0x03, 0x1C), 125000u);
  EXPECT_EQ(TimingBitrate(0xBF, 0xFF), 5000u);
  // A report comes only when the interface has a rate and that rate differs. It names the
  // interface, both rates and the ip link command that sets the requested rate.
  EXPECT_FALSE(BitrateMismatch("can0", 500000, 500000).has_value());
  EXPECT_FALSE(BitrateMismatch("vcan0", 500000, 0).has_value());  // no bit timing
  const auto report = BitrateMismatch("can1", 500000, 250000);
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find("can1 runs at 250000 bit/s"), std::string::npos) << *report;
  EXPECT_NE(report->find("asks for 500000"), std::string::npos) << *report;
  EXPECT_NE(report->find("ip link set can1 type can bitrate 500000"), std::string::npos)
      << *report;
}

// A link message as the kernel writes it, with nested attributes.
class LinkMessage {
 public:
  // Starts with zeroed, aligned room for the netlink header and the ifinfomsg, so the first
  // attribute lands where link attributes begin.
  LinkMessage() {
    bytes_.resize(NLMSG_ALIGN(NLMSG_LENGTH(sizeof(ifinfomsg))));
  }
  // Opens a nested attribute; returns its offset for End.
  std::size_t Begin(unsigned short type) { return Add(type, nullptr, 0); }
  // Sets the nested attribute's length to everything appended since Begin. Children must therefore
  // be added first, and inner attributes closed before outer ones.
  void End(std::size_t at) {
    auto* attribute = reinterpret_cast<rtattr*>(bytes_.data() + at);
    attribute->rta_len = static_cast<unsigned short>(bytes_.size() - at);
  }
  // Pads each attribute to RTA_ALIGN but records the unpadded length in rta_len. With no data, as
  // from Begin, the length covers the header alone until End rewrites it.
  std::size_t Add(unsigned short type, const void* data, std::size_t length) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + RTA_ALIGN(RTA_LENGTH(length)));
    auto* attribute = reinterpret_cast<rtattr*>(bytes_.data() + at);
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    if (length > 0) std::memcpy(RTA_DATA(attribute), data, length);
    return at;
  }
  // Returns the buffer itself, so a later Finish rewrites the type in bytes a caller already
  // holds.
  std::vector<char>& Finish(unsigned short type = RTM_NEWLINK) {
    auto* header = reinterpret_cast<nlmsghdr*>(bytes_.data());
    header->nlmsg_len = static_cast<__u32>(bytes_.size());
    header->nlmsg_type = type;
    return bytes_;
  }

 private:
  std::vector<char> bytes_;
};

// The rate sits three levels deep: IFLA_LINKINFO, then IFLA_INFO_DATA, then IFLA_CAN_BITTIMING,
// after the interface name.
TEST(SocketCanLink, BitrateIsReadFromTheNestedCanBitTiming) {
  LinkMessage message;
  const char name[] = "can0";
  message.Add(IFLA_IFNAME, name, sizeof name);
  const std::size_t info = message.Begin(IFLA_LINKINFO);
  message.Add(IFLA_INFO_KIND, "can", 4);
  const std::size_t data = message.Begin(IFLA_INFO_DATA);
  can_bittiming timing{};
  timing.bitrate = 250000;
  message.Add(IFLA_CAN_BITTIMING, &timing, sizeof timing);
  message.End(data);
  message.End(info);
  auto& bytes = message.Finish();
  EXPECT_EQ(LinkMessageBitrate(bytes.data(), bytes.size()), 250000u);
  // Cut short, or another message: nothing is read past the end.
  EXPECT_EQ(LinkMessageBitrate(bytes.data(), bytes.size() - 8), 0u);
  // Retypes the same vector that bytes refers to, so only the message type differs from the first
  // call.
  EXPECT_EQ(LinkMessageBitrate(message.Finish(NLMSG_ERROR).data(), bytes.size()), 0u);
}

// A vcan link carries a kind but no IFLA_INFO_DATA, so there is no bit timing and the rate is 0.
TEST(SocketCanLink, VirtualInterfaceHasNoBitrate) {
  LinkMessage message;
  const std::size_t info = message.Begin(IFLA_LINKINFO);
  message.Add(IFLA_INFO_KIND, "vcan", 5);
  message.End(info);
  auto& bytes = message.Finish();
  EXPECT_EQ(LinkMessageBitrate(bytes.data(), bytes.size()), 0u);
}

}  // namespace
}  // namespace orbalink
