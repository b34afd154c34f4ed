// The removal tool run inside the machine: every COM name of the port
// devices goes (links and SERIALCOMM values), then the instance key tree.
#include <testing/e2e_machine.h>

#include <common/qelvcan_ioctl.h>
#include <portsweep/port_sweep.h>

#include "stand_ins/stand_in_drivers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace e2e {
namespace {

bool PortOpens(int com) { return Application(com).Open(); }

class Removal : public Machine {};

TEST_F(Removal, OneRunRemovesBothNamesAndTheKeysAndASecondRunIsHarmless) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  ASSERT_EQ(ValueTexts(kSerialComm).size(), 2u);
  ASSERT_TRUE(KeyExists(kInstanceKeys));

  portsweep::SweepPorts();
  EXPECT_FALSE(PortOpens(5));
  EXPECT_FALSE(PortOpens(6));
  EXPECT_EQ(ValueTexts(kSerialComm), std::vector<std::string>{});
  EXPECT_FALSE(KeyExists(kInstanceKeys));
  EXPECT_EQ(InstallPorts({}), std::vector<DWORD>{});

  portsweep::SweepPorts();
  EXPECT_FALSE(KeyExists(kInstanceKeys));
  EXPECT_EQ(QGetInsDriverCount(), 2);  // the port devices themselves stay

  EXPECT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  EXPECT_TRUE(PortOpens(5));
  EXPECT_TRUE(PortOpens(6));
  auto names = ValueTexts(kSerialComm);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"COM5", "COM6"}));
}

// The removal tool opens and closes a channel of its own while the bridge
// keeps its channel open; the ports named again must still be served.
TEST_F(Removal, BridgeChannelServesThePortsAfterASweep) {
  InstallDevices(2);
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  portsweep::SweepPorts();
  ASSERT_EQ(InstallPorts({5, 6}), (std::vector<DWORD>{5, 6}));
  const VComMapItem item = Mapping(5, kVirtualBus, 0, 0);
  ASSERT_EQ(QAddVComMap(&item, 1), 1);
  auto peer = Peer(0, 0);
  ASSERT_EQ(QStartVCom(kFirstParam, kSendInterval, kVComSendCount), 1);
  Application app(5);
  ASSERT_TRUE(app.Open());
  ASSERT_TRUE(app.SetReadTimeout(200));
  EXPECT_EQ(app.Write("still"), 5u);
  const auto frames = ReceiveFrames(*peer, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::string(frames[0].data, frames[0].data + frames[0].length), "still");
  SendBytes(*peer, 5, "back");
  EXPECT_EQ(app.ReadExactly(4), "back");
}

TEST_F(Removal, OnlyForeignComPortsGetNoRequestButTheKeysStillGo) {
  stand_ins::InstallForeignSerialPort();
  HKEY leftover = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kInstanceKeys) + "\\Qel_01").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &leftover, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(leftover);

  portsweep::SweepPorts();
  EXPECT_EQ(stand_ins::ForeignSerialOpens(), std::vector<std::string>{"\\256"});
  EXPECT_EQ(stand_ins::ForeignSerialRequests(), std::vector<ULONG>{IOCTL_QELVCAN_GET_SIGNATURE});
  EXPECT_FALSE(KeyExists(kInstanceKeys));
}

}  // namespace
}  // namespace e2e
