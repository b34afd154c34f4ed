// A type 12 mapping from the configuration dialog to a running converter:
// the dialog's address and ports reach Orbalink's network converter, which
// connects to the bus server; saved and reopened, the configuration
// connects again.
#include <socketcand/bus_server.h>

#include <functional>

#include "cfg_test_support.h"

namespace name_config {
namespace {

// A dialog in which the operator adds one mapping.
class AddingDialog : public ICfgDialog {
 public:
  explicit AddingDialog(VComMapItem item) : m_item(std::move(item)) {}
  bool RunModal(CfgData& working, const CfgData&, VComMapItem*, CfgChanges& changes) override {
    working.InstalledPorts = {m_item.PortNo};
    changes.added = {m_item};
    return true;
  }

 private:
  VComMapItem m_item;
};

class CfgNetworkConverter : public cfg_testing::CfgMachine {
 protected:
  void SetUp() override {
    CfgMachine::SetUp();
    socketcand::ServerSettings settings;
    settings.port = 0;
    server = std::make_unique<socketcand::BusServer>(settings);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    peer = Peer(0, 0);  // a node of the server's can0
  }
  void TearDown() override {
    CfgMachine::TearDown();
    server->Stop();
  }

  // Writes through COM5 while the service runs; the bytes the peer got.
  std::string CarryThroughCom5(CCfg& cfg, const std::string& text) {
    EXPECT_TRUE(cfg.StartService());
    e2e::Application com5(5);
    EXPECT_TRUE(com5.Open());
    EXPECT_EQ(com5.Write(text), text.size());
    std::string carried;
    for (const CANFrame& frame : ReceiveFrames(*peer, (text.size() + 7) / 8)) {
      carried.append(frame.data, frame.data + frame.length);
    }
    EXPECT_TRUE(cfg.StopService());
    return carried;
  }

  std::unique_ptr<socketcand::BusServer> server;
  std::shared_ptr<orbalink::BusNode> peer;
};

TEST_F(CfgNetworkConverter, DialogFieldsReachTheConverterAndASavedFileConnectsAgain) {
  VComMapItem item = e2e::Mapping(5, kFerroxDevType, 0, 0);
  item.IPAddr = "127.0.0.1";
  item.DevPort = server->Port();
  item.Desc = "gateway" + FerroxSuffix(item, false);
  auto cfg = Load(Write("net.lorvk", "[DevConfig]\nCount=0\n[ComCfg]\nInstall=" +
                                         EncodeInstallBitmap({5}) + "\n"),
                  std::make_unique<AddingDialog>(item));
  ASSERT_TRUE(cfg->Edit(nullptr));
  EXPECT_EQ(CarryThroughCom5(*cfg, "to the converter"), "to the converter");

  ASSERT_TRUE(cfg->Save());
  cfg.reset();
  QResetVComMap();
  cfg = Load(PathOf("net.lorvk"));
  const VComMapItem* reopened = Record(5);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->IPAddr, "127.0.0.1");
  EXPECT_EQ(reopened->DevPort, server->Port());
  EXPECT_EQ(CarryThroughCom5(*cfg, "and once more"), "and once more");
}

}  // namespace
}  // namespace name_config
