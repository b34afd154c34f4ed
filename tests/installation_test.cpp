// Installation through the bridge's exports on the NT platform: port devices
// asked from the bus enumerator through tindrel, COM names given out and
// listed by the driver.
#include <testing/e2e_machine.h>

#include <substrate/substrate_testing.h>

#include <algorithm>
#include <string>
#include <vector>

namespace e2e {
namespace {

using Installation = Machine;

size_t PortDeviceNodes() {
  const auto nodes = substrate_testing::DeviceNodes();
  return static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), [](const std::string& n) {
    return n.starts_with("Vidurir\\qelvcan\\");
  }));
}

TEST_F(Installation, WithoutPortDevicesNothingAnswers) {
  substrate_testing::StartMachine();
  EXPECT_EQ(QGetInsDriverCount(), 0);
  DWORD list[4] = {};
  INT length = 4;
  const DWORD port = 5;
  EXPECT_EQ(QInstallVCom(&port, 1, list, &length), 0);
  EXPECT_EQ(length, 0);
}

TEST_F(Installation, InstallDriverMakesPortDevicesAppear) {
  InstallDevices(2);
  EXPECT_EQ(PortDeviceNodes(), 2u);
  // The manager's second call asks for the rest, numbered after those present.
  ASSERT_EQ(QInstallDriver(3, QGetInsDriverCount() + 1), 1);
  EXPECT_TRUE(Eventually([] { return QGetInsDriverCount() == 5; }));
  EXPECT_EQ(PortDeviceNodes(), 5u);
}

TEST_F(Installation, InstallVComNamesPortsAndListsThem) {
  InstallDevices(2);
  EXPECT_EQ(InstallPorts({}), std::vector<DWORD>{});
  EXPECT_EQ(InstallPorts({6, 5}), (std::vector<DWORD>{5, 6}));
  Application com5(5);
  Application com6(6);
  EXPECT_TRUE(com5.Open());
  EXPECT_TRUE(com6.Open());
  auto names = ValueTexts(kSerialComm);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"COM5", "COM6"}));
  // Count 0 only lists; a number given already, or one with no unnamed
  // device left, changes nothing.
  EXPECT_EQ(InstallPorts({}), (std::vector<DWORD>{5, 6}));
  EXPECT_EQ(InstallPorts({5, 9}), (std::vector<DWORD>{5, 6}));
  Application com9(9);
  EXPECT_FALSE(com9.Open());
}

TEST_F(Installation, ListTooSmallForTheNamedPortsFails) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  DWORD list[1] = {};
  INT length = 1;
  EXPECT_EQ(QInstallVCom(nullptr, 0, list, &length), 0);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace e2e
