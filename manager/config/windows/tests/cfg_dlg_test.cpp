// The configuration dialog on a fresh machine: opening, the change lists of
// Add, Batch add and Delete, the settings read on OK, the card type rules,
// the network converter's fields, the creation of port devices through the
// real installation, and CCfg::Edit running the dialog modally.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/modalhook.h>
#include <wx/testing.h>

#include <config/cfg.h>
#include <core_machine.h>
#include <res/dialog_ids.h>
#include <res/resource_ids.h>
#include <share/base_list_ctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cfg_dlg.h"

namespace {

using namespace name_res;
using name_config::CCfgDlg;
using name_config::CfgData;

// Builds a record with just the fields these tests compare; the other fields keep VComMapItem's
// defaults.
VComMapItem Mapping(USHORT port, BYTE type, BYTE index, BYTE channel, const char* desc) {
  VComMapItem item;
  item.PortNo = port;
  item.DevType = type;
  item.DevIndex = index;
  item.CANIndex = channel;
  item.Desc = desc;
  return item;
}

// Each test starts from six installed ports, 3, 5, 6, 7, 9 and 10, of which 5, 6 and 7 are mapped,
// so the free list opens as COM3, COM9, COM10.
class CfgDlgTest : public core_testing::CoreMachine {
 protected:
  CfgDlgTest() {
    unedited.InstalledPorts = {3, 5, 6, 7, 9, 10};
    unedited.AddRecord(Mapping(5, 1, 0, 0, "five"));
    unedited.AddRecord(Mapping(6, 1, 0, 1, "six"));
    unedited.AddRecord(Mapping(7, 2, 1, 1, "seven"));
  }
  // Tests that open several dialogs delete each one and reset the pointer, so only the last dialog
  // is deleted here.
  ~CfgDlgTest() override {
    delete dialog;
  }

  void Open(VComMapItem* preselected = nullptr) {
    // The dialog edits `working` and compares it against `unedited`, so every Open starts from a
    // fresh copy.
    working = unedited;
    dialog = new CCfgDlg(env, working, unedited, preselected, types);
    ASSERT_TRUE(dialog->CreateModeless());
  }
  wxChoice* Choice(UINT id) { return dialog->Choice(id); }
  std::vector<std::string> Entries(UINT id) {
    // The free-port list is reached through FreePorts; every other id is read as a choice.
    const wxItemContainer* list =
        id == IDC_CFG_FREE_PORTS ? dialog->FreePorts() : static_cast<wxItemContainer*>(Choice(id));
    std::vector<std::string> entries;
    for (const wxString& s : list->GetStrings()) entries.push_back(s.utf8_string());
    return entries;
  }
  void SelectRows(std::initializer_list<long> rows) {
    // The selection is cleared first, so only the given rows end up selected.
    dialog->MappedList()->ClearSelection();
    for (long row : rows) dialog->MappedList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  void SelectFree(const std::string& port) { dialog->FreePorts()->SetStringSelection(port); }
  std::vector<USHORT> Ports(const std::vector<VComMapItem*>& records) {
    std::vector<USHORT> ports;
    for (const VComMapItem* record : records) ports.push_back(record->PortNo);
    return ports;
  }

  // Each card type is a code, a channel count and a name. Their order is the order of the type
  // choice, so index 1 is code 2 with two channels and index 2 is code 12 with one.
  std::vector<name_sysconfig::CDevType> types = {
      {1, 4, "虚拟CAN总线"}, {2, 2, "回环CAN"}, {12, 1, "网络CAN"},
      {0x40, 4, "SocketCAN接口"}, {0x41, 1, "SLCAN适配器"}};
  CfgData unedited;
  CfgData working;
  CCfgDlg* dialog = nullptr;
};

TEST_F(CfgDlgTest, OpeningFillsEveryChoiceFieldAndRow) {
  unedited.CANBaud = 0x031C;
  unedited.CANSendCount = 33;
  Open();
  EXPECT_EQ(dialog->PortCount()->GetMin(), 0);
  EXPECT_EQ(dialog->PortCount()->GetMax(), 2047);
  EXPECT_EQ(dialog->PortCount()->GetValue(), 6);
  EXPECT_EQ(Choice(IDC_CFG_BAUD)->GetStringSelection().utf8_string(), "125Kbps");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_CAN_SEND), "33");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_CAN_INTERVAL), "1");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_VCOM_SEND), "2");
  // Ports 5, 6 and 7 are mapped, so only 3, 9 and 10 remain free, in ascending order.
  EXPECT_EQ(Entries(IDC_CFG_FREE_PORTS), (std::vector<std::string>{"COM3", "COM9", "COM10"}));
  EXPECT_EQ(dialog->FreePorts()->GetSelection(), 0);
  EXPECT_EQ(Choice(IDC_CFG_DEVTYPE)->GetStringSelection().utf8_string(), "虚拟CAN总线");
  EXPECT_EQ(Choice(IDC_CFG_DEVINDEX)->GetCount(), 8u);
  // The first type is selected by default, and its four channels fill the channel choice.
  EXPECT_EQ(Entries(IDC_CFG_CANINDEX), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_FALSE(dialog->Item(IDC_CFG_DEV_IP)->IsShown());
  auto* list = dialog->MappedList();
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(list->GetItemText(2, 0).utf8_string(), "回环CAN");
  EXPECT_EQ(list->GetItemText(2, 3), "COM7");
  EXPECT_EQ(list->GetItemText(2, 4), "seven");
  // No row is selected on opening, so Delete starts disabled.
  EXPECT_FALSE(dialog->Item(IDC_CFG_DELETE)->IsEnabled());
}

TEST_F(CfgDlgTest, APreselectedMappingIsSelectedAndShown) {
  // The third record has type 2, device index 1 and channel 1, and the fields must show these with
  // its row selected.
  Open(unedited.Mappings()[2]);
  EXPECT_EQ(dialog->MappedList()->FirstSelected(), 2);
  EXPECT_TRUE(dialog->Item(IDC_CFG_DELETE)->IsEnabled());
  EXPECT_EQ(Choice(IDC_CFG_DEVTYPE)->GetStringSelection().utf8_string(), "回环CAN");
  EXPECT_EQ(Choice(IDC_CFG_DEVINDEX)->GetSelection(), 1);
  EXPECT_EQ(Choice(IDC_CFG_CANINDEX)->GetSelection(), 1);
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_DESC), "seven");
}

TEST_F(CfgDlgTest, DeletingAndAddingAgainGivesOneModifiedEntry) {
  Open();
  SelectRows({1});
  dialog->OnDelete();
  // Port 6 is the second unedited record, so its index 1 is recorded.
  EXPECT_EQ(dialog->Deleted(), (std::vector<std::size_t>{1}));
  SelectFree("COM6");
  dialog->OnAdd();
  // Re-adding port 6 turns the deletion into a modification rather than an add.
  EXPECT_TRUE(dialog->Deleted().empty());
  EXPECT_TRUE(dialog->Added().empty());
  EXPECT_EQ(Ports(dialog->Modified()), (std::vector<USHORT>{6}));
  // Two rows remain after the delete, so the added row is row 2.
  EXPECT_EQ(dialog->MappedList()->FirstSelected(), 2);
}

TEST_F(CfgDlgTest, AddingThenDeletingANewPortLeavesEveryListEmpty) {
  Open();
  SelectFree("COM9");
  dialog->OnAdd();
  // Port 9 is not in the unedited data, so it counts as added.
  EXPECT_EQ(Ports(dialog->Added()), (std::vector<USHORT>{9}));
  EXPECT_EQ(Entries(IDC_CFG_FREE_PORTS), (std::vector<std::string>{"COM3", "COM10"}));
  // Row 3 is the newly added port 9.
  SelectRows({3});
  dialog->OnDelete();
  EXPECT_TRUE(dialog->Added().empty());
  EXPECT_TRUE(dialog->Modified().empty());
  EXPECT_TRUE(dialog->Deleted().empty());
  // COM9 returns to its place between COM3 and COM10.
  EXPECT_EQ(Entries(IDC_CFG_FREE_PORTS), (std::vector<std::string>{"COM3", "COM9", "COM10"}));
}

TEST_F(CfgDlgTest, DeletedIndicesAscendAndFreedPortsReturnInOrder) {
  Open();
  // Port 7 is deleted before port 5, yet the deleted indices still come out ascending.
  SelectRows({2});
  dialog->OnDelete();
  SelectRows({0});
  dialog->OnDelete();
  EXPECT_EQ(dialog->Deleted(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(Entries(IDC_CFG_FREE_PORTS),
            (std::vector<std::string>{"COM3", "COM5", "COM7", "COM9", "COM10"}));
  ASSERT_EQ(working.Mappings().size(), 1u);
  EXPECT_EQ(working.Mappings()[0]->PortNo, 6);
  SelectRows({0});
  dialog->OnDelete();
  // Port 6's index 1 is inserted between 0 and 2.
  EXPECT_EQ(dialog->Deleted(), (std::vector<std::size_t>{0, 1, 2}));
  dialog->OnDelete();  // nothing selected: only the free list's first entry is selected
  EXPECT_EQ(dialog->FreePorts()->GetSelection(), 0);
}

TEST_F(CfgDlgTest, OkReadsTheSettingsWithTheirDefaultsAndLow16Bits) {
  unedited.CANBaud = 0;
  const struct {
    const char* canSend;
    USHORT stored;
  } cases[] = {{"0", 16}, {"text", 16}, {"70000", 4464}, {"-5", 16}, {"40", 40}};
  for (const auto& c : cases) {
    Open();
    EXPECT_EQ(Choice(IDC_CFG_BAUD)->GetSelection(), wxNOT_FOUND);
    dialog->SetItemText(IDC_CFG_CAN_SEND, c.canSend);
    // An interval of 0 and a non-numeric virtual port send count fall back to 1 and 2.
    dialog->SetItemText(IDC_CFG_CAN_INTERVAL, "0");
    dialog->SetItemText(IDC_CFG_VCOM_SEND, "x");
    dialog->ApplySettings();
    EXPECT_EQ(working.CANSendCount, c.stored) << c.canSend;
    EXPECT_EQ(working.CANBaud, 0xFFFF);
    EXPECT_EQ(working.CANSendInterval, 1u);
    EXPECT_EQ(working.VComSendCount, 2);
    // Each case opens a fresh dialog; resetting the pointer keeps the fixture's destructor from
    // deleting it a second time.
    delete dialog;
    dialog = nullptr;
  }
  Open();
  Choice(IDC_CFG_BAUD)->SetSelection(9);
  dialog->ApplySettings();
  EXPECT_EQ(working.CANBaud, 0xBFFF);
}

TEST_F(CfgDlgTest, AChannelLostByACardTypeChangeGivesChannel255) {
  Open();
  // Channel 3 exists for the first type, which has four channels.
  Choice(IDC_CFG_CANINDEX)->SetSelection(3);
  // The second type has only two channels, so channel 3 is lost.
  Choice(IDC_CFG_DEVTYPE)->SetSelection(1);
  dialog->OnDevTypeChanged();
  EXPECT_EQ(Entries(IDC_CFG_CANINDEX), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Choice(IDC_CFG_CANINDEX)->GetSelection(), wxNOT_FOUND);
  // COM3 is still selected, so the add goes through and stores channel 255.
  dialog->OnAdd();
  ASSERT_EQ(dialog->Added().size(), 1u);
  EXPECT_EQ(dialog->Added()[0]->CANIndex, 255);
  EXPECT_EQ(dialog->Added()[0]->DevType, 2);
}

TEST_F(CfgDlgTest, ANetworkConverterMappingShowsItsWordAndFieldsAgain) {
  Open();
  // Index 2 is the network converter type, which shows the address and port fields.
  Choice(IDC_CFG_DEVTYPE)->SetSelection(2);
  dialog->OnDevTypeChanged();
  EXPECT_TRUE(dialog->Item(IDC_CFG_DEV_IP)->IsShown());
  EXPECT_TRUE(dialog->Item(IDC_CFG_LOCAL_PORT_LABEL)->IsShown());
  dialog->SetItemText(IDC_CFG_DESC, "line");
  dialog->SetItemText(IDC_CFG_LOCAL_PORT, "4000");
  dialog->SetItemText(IDC_CFG_DEV_PORT, "8000");
  dialog->SetItemText(IDC_CFG_DEV_IP, "10.0.0.7");
  dialog->OnAdd();
  const VComMapItem* added = dialog->Added().at(0);
  // The suffix built from the local port, address and device port follows the typed description.
  EXPECT_EQ(added->Desc, "line(本机端口:4000 Ferrox设备IP:10.0.0.7 设备端口:8000)");
  EXPECT_EQ(added->IPAddr, "10.0.0.7");
  EXPECT_EQ(added->DevPort, 8000u);
  EXPECT_EQ(added->LocalPort, 4000u);

  SelectRows({0});
  // Row 0 is a virtual bus mapping, which hides the network fields. The fields are then blanked,
  // so the next click must refill them.
  dialog->OnListClick();
  EXPECT_FALSE(dialog->Item(IDC_CFG_DEV_IP)->IsShown());
  for (UINT id : {IDC_CFG_DESC, IDC_CFG_DEV_IP, IDC_CFG_DEV_PORT, IDC_CFG_LOCAL_PORT}) {
    dialog->SetItemText(id, "");
  }
  SelectRows({3});
  // Row 3 is the converter mapping, and its description is shown without the suffix.
  dialog->OnListClick();
  EXPECT_TRUE(dialog->Item(IDC_CFG_DEV_IP)->IsShown());
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_DESC), "line");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_DEV_IP), "10.0.0.7");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_DEV_PORT), "8000");
  EXPECT_EQ(dialog->GetItemText(IDC_CFG_LOCAL_PORT), "4000");
}

// The operator's choice and click, sent as the widgets send them.
void Choose(wxChoice* choice, int index) {
  choice->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
  event.SetEventObject(choice);
  event.SetInt(index);
  choice->GetEventHandler()->ProcessEvent(event);
}

// Sends a button event the same way, so the bound handler runs.
void Click(wxWindow* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

TEST_F(CfgDlgTest, InterfaceAndTtyTypesAskForTheirDeviceInTheAddressPlace) {
  const struct {
    int typeIndex;
    BYTE code;
    UINT label, otherLabel;
    const char* typed;
    const char* name;
    const char* desc;
  } cases[] = {
      {3, 0x40, IDC_CFG_IFACE_LABEL, IDC_CFG_TTY_LABEL, " vcan0 ", "vcan0", "bench(网络接口:vcan0)"},
      {4, 0x41, IDC_CFG_TTY_LABEL, IDC_CFG_IFACE_LABEL, "/dev/tty(1)@115200",
       "/dev/tty(1)@115200", "bench(串口设备:/dev/tty(1)@115200)"},
      {3, 0x40, IDC_CFG_IFACE_LABEL, IDC_CFG_TTY_LABEL, "", "", "bench"},  // the machine's settings
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    Open();
    Choose(Choice(IDC_CFG_DEVTYPE), c.typeIndex);
    EXPECT_TRUE(dialog->Item(IDC_CFG_DEV_NAME)->IsShown());
    EXPECT_TRUE(dialog->Item(c.label)->IsShown());
    EXPECT_FALSE(dialog->Item(c.otherLabel)->IsShown());
    EXPECT_FALSE(dialog->Item(IDC_CFG_DEV_IP)->IsShown());
    // The shown label and the name field sit exactly where the address label and address field
    // are.
    EXPECT_EQ(dialog->Item(c.label)->GetRect(), dialog->Item(IDC_CFG_DEV_IP_LABEL)->GetRect());
    EXPECT_EQ(dialog->Item(IDC_CFG_DEV_NAME)->GetRect(), dialog->Item(IDC_CFG_DEV_IP)->GetRect());
    dialog->SetItemText(IDC_CFG_DESC, "bench");
    dialog->SetItemText(IDC_CFG_DEV_NAME, c.typed);
    // COM3 is selected on opening, so Add maps it.
    Click(dialog->Item(IDC_CFG_ADD));
    ASSERT_EQ(dialog->Added().size(), 1u);
    const VComMapItem* added = dialog->Added()[0];
    EXPECT_EQ(added->DevType, c.code);
    EXPECT_EQ(added->DevName, c.name);
    EXPECT_EQ(added->Desc, c.desc);

    SelectRows({0});  // a virtual bus mapping hides the field
    dialog->OnListClick();
    EXPECT_FALSE(dialog->Item(IDC_CFG_DEV_NAME)->IsShown());
    dialog->SetItemText(IDC_CFG_DEV_NAME, "");
    // Row 3 is the new mapping. Its name field is refilled, and its description is shown without
    // the suffix even when the name contains '('.
    SelectRows({3});
    dialog->OnListClick();
    EXPECT_TRUE(dialog->Item(IDC_CFG_DEV_NAME)->IsShown());
    EXPECT_EQ(dialog->GetItemText(IDC_CFG_DEV_NAME), c.name);
    EXPECT_EQ(dialog->GetItemText(IDC_CFG_DESC), "bench");
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(CfgDlgTest, BatchAddMapsEveryFreePortWithTheSameFields) {
  Open();
  // Device index 2 and the description apply to every port mapped.
  Choice(IDC_CFG_DEVINDEX)->SetSelection(2);
  dialog->SetItemText(IDC_CFG_DESC, "bulk");
  dialog->OnBatchAdd();
  EXPECT_EQ(Ports(dialog->Added()), (std::vector<USHORT>{3, 9, 10}));
  for (const VComMapItem* record : dialog->Added()) {
    EXPECT_EQ(record->DevIndex, 2);
    EXPECT_EQ(record->Desc, "bulk");
  }
  EXPECT_EQ(dialog->FreePorts()->GetCount(), 0u);
  // Six rows exist after the three free ports are mapped, and the last one, row 5, is selected.
  EXPECT_EQ(dialog->MappedList()->FirstSelected(), 5);
  dialog->OnBatchAdd();  // nothing left: no mapping, no message
  EXPECT_EQ(dialog->Added().size(), 3u);
  // With no free ports left, Batch add neither maps nor warns, so no message box appeared.
  EXPECT_TRUE(layer.boxes.empty());
}

TEST_F(CfgDlgTest, AddRefusesWithoutAPortOrACardType) {
  Open();
  // Without a selected port, Add warns once and maps nothing.
  dialog->FreePorts()->SetSelection(wxNOT_FOUND);
  dialog->OnAdd();
  ASSERT_EQ(layer.boxes.size(), 1u);
  EXPECT_EQ(layer.boxes[0].caption, "Warning");
  EXPECT_TRUE(dialog->Added().empty());
  delete dialog;
  dialog = nullptr;

  // With no card types, the type choice opens empty.
  types.clear();
  Open();
  EXPECT_EQ(Choice(IDC_CFG_DEVTYPE)->GetCount(), 0u);
  dialog->OnAdd();
  dialog->OnBatchAdd();
  // Add and Batch add each warn once more, on top of the first warning, and the three free ports
  // stay unmapped.
  EXPECT_EQ(layer.boxes.size(), 3u);
  EXPECT_TRUE(dialog->Added().empty());
  EXPECT_EQ(dialog->FreePorts()->GetCount(), 3u);
}

TEST_F(CfgDlgTest, CreatePortsInstallsThroughTheBridgeAndListsThem) {
  // Starting from empty data, the two requested ports come back as COM1 and COM2, and both are
  // free.
  unedited = CfgData();
  Open();
  dialog->PortCount()->SetValue(2);
  dialog->OnCreatePorts();
  EXPECT_EQ(working.InstalledPorts, (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(dialog->PortCount()->GetValue(), 2);
  EXPECT_EQ(Entries(IDC_CFG_FREE_PORTS), (std::vector<std::string>{"COM1", "COM2"}));
  dialog->PortCount()->SetValue(1);  // not more than exist: nothing happens
  dialog->OnCreatePorts();
  EXPECT_EQ(working.InstalledPorts.size(), 2u);
}

// Runs the dialog as CCfg::Edit does, through the toolkit's modal hook: the
// operator makes two ports, maps them and confirms.
class OperatorMakesTwoPorts : public wxExpectModalBase<CCfgDlg> {
 protected:
  int OnInvoked(CCfgDlg* dialog) const override {
    // InitDialog runs first, so the fields are filled before they are changed.
    dialog->InitDialog();
    dialog->PortCount()->SetValue(2);
    dialog->OnCreatePorts();
    // Channel 1 is chosen before the batch add, so both new mappings use it.
    dialog->Choice(IDC_CFG_CANINDEX)->SetSelection(1);
    dialog->OnBatchAdd();
    dialog->Choice(IDC_CFG_BAUD)->SetSelection(2);
    // The settings are read before OK is returned, so the baud entry chosen at index 2 reaches the
    // data.
    dialog->ApplySettings();
    return wxID_OK;
  }
};

TEST_F(CfgDlgTest, EditRunsTheDialogAndAppliesItsChangesToTheBridge) {
  name_config::CCfg cfg(env, "", TRUE, std::make_unique<name_config::CCfgDialogRunner>(env));
  BOOL result = FALSE;
  // wxTEST_DIALOG answers the modal dialog that Edit shows with OperatorMakesTwoPorts.
  wxTEST_DIALOG(result = cfg.Edit(nullptr), OperatorMakesTwoPorts());
  ASSERT_TRUE(result);
  // The baud from entry 2 is stored, and the two created ports are installed and mapped in order.
  EXPECT_EQ(cfg.Data().CANBaud, 0x001C);
  EXPECT_EQ(cfg.Data().InstalledPorts, (std::vector<DWORD>{1, 2}));
  ASSERT_EQ(cfg.Data().Mappings().size(), 2u);
  EXPECT_EQ(cfg.Data().Mappings()[1]->PortNo, 2);
  EXPECT_EQ(cfg.Data().Mappings()[1]->CANIndex, 1);
  EXPECT_TRUE(cfg.IsInstalled(2));
}

}  // namespace
