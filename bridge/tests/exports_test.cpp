// The exports of the shipped lvbridge, linked by name with the shipped Orbalink.
#include <common/lvbridge_exports.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Only PortNo, DevType and CANIndex are set; every other field keeps its VComMapItem default.
VComMapItem Item(USHORT portNo, BYTE devType, BYTE canIndex) {
  VComMapItem item;
  item.PortNo = portNo;
  item.DevType = devType;
  item.CANIndex = canIndex;
  return item;
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ORBALINK_PACING", "off", 1); }
  // The service is stopped and the map reset through the exports, so each test starts stopped with
  // an empty map.
  void TearDown() override {
    QStopVCom();
    QResetVComMap();
  }
};

TEST_F(ExportsTest, MapEditsThroughTheExports) {
  VComMapItem** devs = nullptr;
  // count starts at -1, so the check proves that QGetDev writes 0 for an empty map.
  INT count = -1;
  ASSERT_EQ(QGetDev(&devs, &count), 1);
  EXPECT_EQ(count, 0);
  delete[] devs;

  const VComMapItem items[] = {Item(5, 2, 0), Item(6, 2, 1)};
  EXPECT_EQ(QAddVComMap(items, 2), 1);
  EXPECT_EQ(QGetDevCount(), 2);
  ASSERT_EQ(QGetDev(&devs, &count), 1);
  ASSERT_EQ(count, 2);
  // The two items are on channels 0 and 1, so the list is in route order and port 6 comes second.
  EXPECT_EQ(devs[1]->PortNo, 6);
  VComMapItem moved = *devs[0];
  moved.CANIndex = 1;
  EXPECT_EQ(QModifyDev(&moved), 1);
  // Port 6 is deleted through its own listed record, which leaves only port 5.
  EXPECT_EQ(QDelVComMap(devs[1], 1), 1);
  delete[] devs;
  EXPECT_EQ(QGetDevCount(), 1);
  EXPECT_EQ(QResetVComMap(), 1);
  EXPECT_EQ(QGetDevCount(), 0);
}

TEST_F(ExportsTest, ServiceStartsOnShippedDeviceTypesAndRefusesUnknownOnes) {
  const VComMapItem echo = Item(5, 2, 0);
  QAddVComMap(&echo, 1);
  // The second start finds the service running and returns 1 again; likewise the second stop finds
  // it stopped.
  EXPECT_EQ(QStartVCom((16u << 16) + 0x001C, 1, 2), 1);
  EXPECT_EQ(QStartVCom((16u << 16) + 0x001C, 1, 2), 1);
  EXPECT_EQ(QStopVCom(), 1);
  EXPECT_EQ(QStopVCom(), 1);

  const VComMapItem unknown = Item(6, 0x77, 0);
  QAddVComMap(&unknown, 1);
  // With a port of an unknown device type in the map, a channel fails to start and QStartVCom
  // returns 0.
  EXPECT_EQ(QStartVCom((16u << 16) + 0x001C, 1, 2), 0);
}

TEST_F(ExportsTest, InstallationWithoutPortDevicesFindsNoChannel) {
  EXPECT_EQ(QGetInsDriverCount(), 0);
  DWORD list[4] = {};
  INT listLength = 4;
  // With no port devices the call fails and writes back a list length of 0.
  EXPECT_EQ(QInstallVCom(nullptr, 0, list, &listLength), 0);
  EXPECT_EQ(listLength, 0);
}

}  // namespace
