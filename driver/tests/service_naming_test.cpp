// Tests of device slots, COM naming (links, SERIALCOMM values, COM table)
// and the naming and query requests of the service channel.
#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

// Each test starts with three devices in slots 0 to 2 and the service channel open on ports[0],
// which naming requests go through.
class NamingTest : public DriverTest {
 protected:
  // Three started devices with the service channel open on the first.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) AddPort();
    channel = &ports[0];
    ASSERT_EQ(Open(*channel, true), STATUS_SUCCESS);
  }
  NTSTATUS Assign(ULONG com) { return ChannelControl(IOCTL_QELVCAN_ASSIGN_COM, Ulong(com)).status; }
  // The default output length leaves room for one 4-byte number per possible COM. The returned
  // list has information / 4 entries.
  std::vector<ULONG> List(ULONG outputLength = 4 * QELVCAN_MAX_COM) {
    FakeRequest& list = ChannelControl(IOCTL_QELVCAN_LIST_COM, {}, outputLength);
    std::vector<ULONG> coms;
    for (ULONG at = 0; at < list.information; at += 4) coms.push_back(list.OutputUlong(at));
    return coms;
  }
};

TEST_F(NamingTest, SlotsAreTakenLowestFirstAndReused) {
  EXPECT_EQ(ports[0].slot, 0u);
  EXPECT_EQ(ports[1].slot, 1u);
  EXPECT_EQ(ports[2].slot, 2u);
  // Releasing slot 1 and lowering the device count lets the next AddPort reuse slot 1. The count
  // goes from 3 to 2 and back to 3.
  driver.ReleaseSlot(ports[1]);
  driver.CountDevice(false);
  PortRecord& next = AddPort();
  EXPECT_EQ(next.slot, 1u);
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_GET_DEVICE_COUNT, {}, 4).OutputUlong(), 3u);
}

TEST_F(NamingTest, RetiredPortLosesItsSlotAndNameAndIsNeverChosenAgain) {
  ASSERT_EQ(Assign(4), STATUS_SUCCESS);
  // A port that was never named can still be retired.
  EXPECT_EQ(driver.RetirePort(ports[1]), STATUS_SUCCESS);  // never named
  EXPECT_EQ(driver.RetirePort(ports[0]), STATUS_SUCCESS);
  // Retiring the named port removes its link, its SERIALCOMM value, its list entry and its
  // slot-table entry, and zeroes its receive size.
  EXPECT_TRUE(platform.links.empty());
  EXPECT_TRUE(platform.values.empty());
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(driver.Tables().slotTable[0], nullptr);
  EXPECT_EQ(ports[0].receiveSize, 0u);
  // ports[0] and ports[1] are retired, so ports[2] is the only unnamed device left to receive
  // COM6. The retired ports[0] still holds 4 in its field.
  ASSERT_EQ(Assign(6), STATUS_SUCCESS);
  EXPECT_EQ(ports[2].comNumber, 6u);
  EXPECT_EQ(ports[0].comNumber, 4u);
}

// Each Assign names the unnamed device in the lowest slot. COM12 goes to slot 0 and COM3 to slot
// 1, and the SERIALCOMM values are keyed by slot. The list comes back in ascending order, not in
// the order assigned.
TEST_F(NamingTest, AssignGivesNumbersToUnnamedDevicesInSlotOrder) {
  ASSERT_EQ(Assign(12), STATUS_SUCCESS);
  ASSERT_EQ(Assign(3), STATUS_SUCCESS);
  EXPECT_EQ(ports[0].comNumber, 12u);
  EXPECT_EQ(ports[1].comNumber, 3u);
  EXPECT_EQ(platform.values, (std::map<ULONG, std::string>{{0, "COM12"}, {1, "COM3"}}));
  EXPECT_EQ(platform.links.at(12), &ports[0]);
  // A number that is already given succeeds without naming ports[2].
  EXPECT_EQ(Assign(12), STATUS_SUCCESS);  // already given: nothing changes
  EXPECT_EQ(List(), (std::vector<ULONG>{3, 12}));
  EXPECT_EQ(ports[2].comNumber, 0u);
}

TEST_F(NamingTest, RemoveAllThenAssignStartsAgainAtSlotZero) {
  // With no port named, REMOVE_ALL_COM is refused.
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_REMOVE_ALL_COM).status, STATUS_INVALID_DEVICE_REQUEST);
  Assign(12);
  Assign(3);
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_REMOVE_ALL_COM).status, STATUS_SUCCESS);
  EXPECT_TRUE(platform.links.empty());
  EXPECT_TRUE(platform.values.empty());
  EXPECT_TRUE(List().empty());
  // Removal clears the links, the values and the list, but not the port's own field. The next
  // Assign still treats slot 0 as unnamed.
  EXPECT_EQ(ports[0].comNumber, 12u);  // kept after removal
  ASSERT_EQ(Assign(3), STATUS_SUCCESS);
  EXPECT_EQ(ports[0].comNumber, 3u);
  EXPECT_EQ(platform.values.at(0), "COM3");
}

TEST_F(NamingTest, AssignRefusesBadNumbersAndShortInput) {
  // 0, one past QELVCAN_MAX_COM and 0xFFFFFFFF are all outside 1..QELVCAN_MAX_COM.
  for (ULONG com : {0u, QELVCAN_MAX_COM + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(Assign(com), STATUS_INVALID_PARAMETER) << com;
  }
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_ASSIGN_COM, Bytes(3)).status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Assign(QELVCAN_MAX_COM), STATUS_SUCCESS);
  Assign(1);
  Assign(2);
  // The three assigns before this one named all three devices, so a fourth number has no device to
  // go to.
  EXPECT_EQ(Assign(4), STATUS_INVALID_DEVICE_REQUEST);  // no unnamed device left
}

TEST_F(NamingTest, FailedNamingLeavesNothingMade) {
  platform.foreignLinks.insert(5);
  // A link already held by someone else is refused. Like the failed value write below, it leaves
  // ports[0] with no link, no registry value and no list entry.
  EXPECT_EQ(Assign(5), STATUS_ACCESS_DENIED);
  platform.failValueWrite = true;
  EXPECT_EQ(Assign(6), STATUS_UNSUCCESSFUL);
  EXPECT_TRUE(platform.links.empty());
  EXPECT_FALSE(ports[0].linkMade || ports[0].registryWritten);
  EXPECT_TRUE(List().empty());
  platform.failValueWrite = false;
  EXPECT_EQ(Assign(6), STATUS_SUCCESS);
  // Naming a port directly fails once it already has a number.
  EXPECT_EQ(driver.AssignComName(ports[0], 7), STATUS_UNSUCCESSFUL);  // already named
}

TEST_F(NamingTest, ListComNeedsRoomForEveryNamedPort) {
  Assign(1);
  Assign(2);
  // Two named ports need 8 bytes. Both 3 and 7 are refused, and information is 0, so no partial
  // list is written.
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_LIST_COM, {}, 3).status, STATUS_BUFFER_TOO_SMALL);
  FakeRequest& shortList = ChannelControl(IOCTL_QELVCAN_LIST_COM, {}, 7);
  EXPECT_EQ(shortList.status, STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortList.information, 0u);
  EXPECT_EQ(List(8), (std::vector<ULONG>{1, 2}));
}

TEST_F(NamingTest, PortLineControlOverTheServiceChannel) {
  Assign(9);
  const auto lineControl = [&](Bytes input, ULONG out) {
    return ChannelControl(IOCTL_QELVCAN_GET_LINE_CONTROL, std::move(input), out).status;
  };
  // The request takes a 4-byte COM number and needs 3 output bytes. The port must be open by an
  // application, and a COM number of 0 or one past QELVCAN_MAX_COM is refused.
  EXPECT_EQ(lineControl(Ulong(9), 3), STATUS_INVALID_PARAMETER);  // not open by an application
  ASSERT_EQ(Open(ports[0]), STATUS_SUCCESS);
  EXPECT_EQ(lineControl(Ulong(0), 3), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(lineControl(Ulong(QELVCAN_MAX_COM + 1), 3), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(lineControl(Bytes(3), 3), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(lineControl(Ulong(9), 2), STATUS_BUFFER_TOO_SMALL);
  FakeRequest& reply = ChannelControl(IOCTL_QELVCAN_GET_LINE_CONTROL, Ulong(9), 3);
  EXPECT_EQ(reply.information, 3u);
  EXPECT_EQ(Bytes(reply.Output(), reply.Output() + 3), (Bytes{1, 0, 8}));
}

TEST_F(NamingTest, PrivateCodeTable) {
  struct Case {
    ULONG code;
    ULONG out;
    NTSTATUS status;
    ULONG information;
  };
  const Case cases[] = {
      {IOCTL_QELVCAN_GET_SIGNATURE, 4, STATUS_SUCCESS, 4},
      {IOCTL_QELVCAN_GET_SIGNATURE, 3, STATUS_BUFFER_TOO_SMALL, 0},
      {IOCTL_QELVCAN_GET_DEVICE_COUNT, 4, STATUS_SUCCESS, 4},
      {0x222014, 4, STATUS_INVALID_PARAMETER, 0},
      {0x222018, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
      {0x222018, 3, STATUS_BUFFER_TOO_SMALL, 0},
      {0x22201C, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
      {0x222090, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
  };
  // The codes are sent straight to the channel port, so the table covers raw numbers that have no
  // names.
  for (const Case& c : cases) {
    FakeRequest& reply = Control(*channel, c.code, {}, c.out);
    EXPECT_EQ(reply.status, c.status) << std::hex << c.code;
    EXPECT_EQ(reply.information, c.information) << std::hex << c.code;
  }
  EXPECT_EQ(ChannelControl(IOCTL_QELVCAN_GET_SIGNATURE, {}, 4).OutputUlong(), QELVCAN_SIGNATURE);
}

}  // namespace
}  // namespace qelvcan::testing
