// Edit's change lists applied to the bridge, the mapping list following the
// bridge, and the service started on the progress dialog's worker.
#include <functional>

#include "cfg_test_support.h"

namespace name_config {
namespace {

using CfgEdit = cfg_testing::CfgMachine;

// A dialog whose operator's work is a function of the working copy.
class ScriptedDialog : public ICfgDialog {
 public:
  using Script = std::function<bool(CfgData&, const CfgData&, VComMapItem*, CfgChanges&)>;
  // RunModal is forwarded to the script, so each test states the operator's work and the OK or
  // Cancel result as a lambda.
  explicit ScriptedDialog(Script script) : m_script(std::move(script)) {}
  bool RunModal(CfgData& working, const CfgData& unedited, VComMapItem* preselected,
                CfgChanges& changes) override {
    return m_script(working, unedited, preselected, changes);
  }

 private:
  Script m_script;
};

// Builds a mapping through e2e::Mapping with 0 as its third argument, then sets the description.
VComMapItem Item(USHORT port, BYTE type, BYTE channel, const char* desc = "") {
  VComMapItem item = e2e::Mapping(port, type, 0, channel);
  item.Desc = desc;
  return item;
}

// Indices 0, 1 and 2 are COM5 (type 1, channel 0), COM6 (type 1, channel 1) and COM7 (type 2,
// channel 0).
constexpr char kThree[] =
    "[DevConfig]\nCount=3\nConfig0=5|1|0|0|a\nConfig1=6|1|0|1|b\nConfig2=7|2|0|0|c\n";

TEST_F(CfgEdit, ChangesReachTheBridgeModifyDeleteHighestFirstThenAdd) {
  VComMapItem* seenPreselected = nullptr;
  bool copyWasDeep = false;
  // The script records the preselected pointer and checks that the working copy's records are
  // separate objects with the same content as the unedited ones.
  auto cfg = Load(Write("edit.lorvk", kThree),
                  std::make_unique<ScriptedDialog>([&](CfgData& working, const CfgData& unedited,
                                                       VComMapItem* preselected, CfgChanges& c) {
                    seenPreselected = preselected;
                    copyWasDeep = working.Mappings().size() == 3 &&
                                  working.Mappings()[1] != unedited.Mappings()[1] &&
                                  working.Mappings()[1]->Desc == "b";
                    working.CANBaud = 0x0014;
                    working.InstalledPorts = {6, 8};
                    c.modified = {Item(6, 1, 2, "b moved")};
                    // COM6 moves to channel 2, COM5 and COM7 are deleted with their contents from
                    // before the modify, and COM8 is added. That leaves COM6 and COM8 in both the
                    // bridge and the list.
                    c.deleted = {0, 2};  // COM5 and COM7
                    c.added = {Item(8, 2, 0, "new")};
                    return true;
                  }));
  VComMapItem* preselected = cfg->Data().Mappings()[2];
  ASSERT_TRUE(cfg->Edit(preselected));
  EXPECT_EQ(seenPreselected, preselected);
  EXPECT_TRUE(copyWasDeep);
  const std::vector<std::string> expected = {"6:1:0:2:b moved", "8:2:0:0:new"};
  EXPECT_EQ(BridgeMappings(), expected);
  EXPECT_EQ(ListMappings(*cfg), expected);
  EXPECT_EQ(cfg->Data().CANBaud, 0x0014);
  EXPECT_TRUE(cfg->IsModified());
  // The flags follow the working copy's InstalledPorts {6, 8}, so 8 is installed and 5 is not.
  EXPECT_TRUE(cfg->IsInstalled(8));
  EXPECT_FALSE(cfg->IsInstalled(5));
}

TEST_F(CfgEdit, AModifiedEntryThatIsAlsoDeletedIsNeverReadFreedAndBadIndicesNameNothing) {
  auto cfg = Load(Write("edit.lorvk", kThree),
                  std::make_unique<ScriptedDialog>([](CfgData&, const CfgData&, VComMapItem*,
                                                      CfgChanges& c) {
                    c.modified = {Item(5, 2, 1, "moved")};  // frees COM5's old record
                    // Index 0 is copied before the modify runs, and index 99 lies past the
                    // three-entry list and is dropped.
                    c.deleted = {0, 99};
                    return true;
                  }));
  ASSERT_TRUE(cfg->Edit(nullptr));
  // The delete names COM5 as it was (type 1, channel 0), which is gone.
  EXPECT_EQ(BridgeMappings(),
            (std::vector<std::string>{"6:1:0:1:b", "7:2:0:0:c", "5:2:0:1:moved"}));
}

TEST_F(CfgEdit, CancelChangesNothingAndAConfirmedEditWithoutChangesIsStillModified) {
  bool confirm = false;
  auto cfg = Load(Write("edit.lorvk", kThree),
                  std::make_unique<ScriptedDialog>([&](CfgData& working, const CfgData&,
                                                       VComMapItem*, CfgChanges&) {
                    working.CANSendCount = 99;
                    return confirm;
                  }));
  // These pointers are taken before both edits, to show that a confirmed edit with empty change
  // lists keeps the same records.
  const auto before = cfg->Data().Mappings();
  // The script changes CANSendCount either way. On Cancel that change stays in the discarded copy,
  // so 16, the missing-key default, remains.
  EXPECT_FALSE(cfg->Edit(nullptr));
  EXPECT_FALSE(cfg->IsModified());
  EXPECT_EQ(cfg->Data().CANSendCount, 16);
  confirm = true;
  EXPECT_TRUE(cfg->Edit(nullptr));
  EXPECT_TRUE(cfg->IsModified());
  EXPECT_EQ(cfg->Data().CANSendCount, 99);
  EXPECT_EQ(cfg->Data().Mappings(), before);  // no list: the bridge's records stay
  // A configuration loaded without a dialog refuses to edit.
  const auto noDialog = Load(Write("other.lorvk", kThree));
  EXPECT_FALSE(noDialog->Edit(nullptr));
}

TEST_F(CfgEdit, RemoveMappingDropsTheFirstEqualReference) {
  auto cfg = Load(Write("edit.lorvk", kThree));
  VComMapItem* second = cfg->Data().Mappings()[1];
  cfg->RemoveMapping(second);
  // The second call finds nothing and changes nothing, so the list keeps COM5 and COM7.
  cfg->RemoveMapping(second);
  EXPECT_EQ(ListMappings(*cfg), (std::vector<std::string>{"5:1:0:0:a", "7:2:0:0:c"}));
  EXPECT_EQ(BridgeMappings().size(), 3u);  // the port list calls QDelVComMap itself
}

TEST_F(CfgEdit, TheServiceStartsOnTheProgressWorkerWithTheSettingsBlock) {
  layer.strings[kIdsStarting] = "正在启动...";
  // Install=20 is byte 0 = 0x20, whose bit 5 means COM5 is installed, mapped to the type 2 channel
  // described "echo".
  auto cfg = Load(Write("svc.lorvk", "[NetCfg]\nCANBaud=20\n[DevConfig]\nCount=1\n"
                                     "Config0=5|2|0|0|echo\n[ComCfg]\nInstall=20\n"));
  ASSERT_TRUE(cfg->StartService());
  EXPECT_TRUE(cfg->IsServiceRunning());
  // The last progress dialog shows StartService's arguments: the kIdsStarting caption, the timer
  // on, cancel off and a 6000 ms step.
  const auto dialogs = layer.progress.Dialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back().caption, "正在启动...");
  EXPECT_FALSE(dialogs.back().noTimer);
  EXPECT_FALSE(dialogs.back().cancelEnabled);
  EXPECT_EQ(dialogs.back().stepMs, 6000u);
  e2e::Application com5(5);
  ASSERT_TRUE(com5.Open());
  ASSERT_TRUE(com5.SetReadTimeout(50));
  // A round trip through the running service shows QStartVCom ran with the loaded mapping.
  EXPECT_EQ(com5.Write("ping"), 4u);
  EXPECT_EQ(com5.ReadExactly(4, 40), "ping");  // through the echo CAN channel
  // Stopping also clears the running flag.
  EXPECT_TRUE(cfg->StopService());
  EXPECT_FALSE(cfg->IsServiceRunning());
}

}  // namespace
}  // namespace name_config
