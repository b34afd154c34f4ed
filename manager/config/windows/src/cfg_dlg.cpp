// CCfgDlg: opening (choices, fields, list, free ports), the CAN settings on
// OK, and the runner CCfg::Edit calls.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "config/cfg_dlg.h"

#include <wx/choice.h>
#include <wx/odcombo.h>
#include <wx/spinctrl.h>
#include <wx/settings.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <numeric>
#include <vector>

#include <win32/user.h>

#include <res/dialog_ids.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <res/wx_ids.h>
#include <share/base_list_ctrl.h>

#include "cfg_dlg_util.h"

namespace name_config {

using namespace name_res;

CCfgDlg::CCfgDlg(name_install::CInstallEnv& env, CfgData& working, const CfgData& unedited,
                 VComMapItem* preselected, std::vector<name_sysconfig::CDevType> types,
                 wxWindow* parent)
    : CBaseDlg(IDD_CFG, parent),
      m_env(env),
      m_working(working),
      m_unedited(unedited),
      m_preselected(preselected),
      m_types(std::move(types)) {
  Bind(wxEVT_BUTTON, &CCfgDlg::OnButton, this);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    if (SysId(event.GetId()) == IDC_CFG_DEVTYPE) OnDevTypeChanged();
  });
  Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnListClick(); });
  Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnListClick(); });
  // Delete in the mapped-port list does what the Delete button does.
  Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& event) {
    if (event.GetKeyCode() == WXK_DELETE && Item(IDC_CFG_DELETE)->IsEnabled()) {
      OnDelete();
    } else {
      event.Skip();
    }
  });
}

wxChoice* CCfgDlg::Choice(UINT id) const { return dynamic_cast<wxChoice*>(Item(id)); }

name_share::CBaseListCtrl* CCfgDlg::MappedList() const {
  return dynamic_cast<name_share::CBaseListCtrl*>(Item(IDC_CFG_MAPPED));
}

wxSpinCtrl* CCfgDlg::PortCount() const { return dynamic_cast<wxSpinCtrl*>(Item(IDC_CFG_PORT_COUNT)); }

wxItemContainer* CCfgDlg::FreePorts() const {
  return dynamic_cast<wxOwnerDrawnComboBox*>(Item(IDC_CFG_FREE_PORTS));
}

// The template's drop-down lists of the port count and the free ports would
// hold up to 2,048 entries, which the toolkit's native list takes seconds to
// build: a spin box (0 to the highest port offered) and a list that draws
// only the entries in view take their places, with their ids.
void CCfgDlg::ReplaceLongLists() {
  ReplaceControl(IDC_CFG_PORT_COUNT, [this](const wxRect& rect) -> wxWindow* {
    return new wxSpinCtrl(this, WxId(IDC_CFG_PORT_COUNT), wxEmptyString, rect.GetPosition(),
                          rect.GetSize(), wxSP_ARROW_KEYS, 0,
                          static_cast<int>(name_install::kHighestOfferedCom), 0);
  });
  // The spin box's buttons need more room than the list had: the button
  // beside it moves over by as much.
  wxWindow* count = Item(IDC_CFG_PORT_COUNT);
  const int wider = count->GetBestSize().x - count->GetSize().x;
  if (wider > 0) {
    count->SetSize(count->GetBestSize().x, -1);
    if (wxWindow* create = Item(IDC_CFG_CREATE_PORTS)) create->Move(create->GetPosition().x + wider, -1);
  }
  ReplaceControl(IDC_CFG_FREE_PORTS, [this](const wxRect& rect) -> wxWindow* {
    return new wxOwnerDrawnComboBox(this, WxId(IDC_CFG_FREE_PORTS), wxEmptyString,
                                    rect.GetPosition(), rect.GetSize(), 0, nullptr, wxCB_READONLY);
  });
}

// The new control takes the old one's place, size and place in the
// keyboard's order.
void CCfgDlg::ReplaceControl(UINT id, const std::function<wxWindow*(const wxRect&)>& make) {
  wxWindow* old = Item(id);
  const wxRect rect = old->GetRect();
  wxWindow* next = old->GetNextSibling();
  old->Destroy();
  wxWindow* control = make(rect);
  if (next != nullptr) control->MoveBeforeInTabOrder(next);
}

BOOL CCfgDlg::OnInitHook() {
  ReplaceLongLists();
  FillChoices();
  SetItemInt(IDC_CFG_CAN_SEND, m_working.CANSendCount, 0, 0);
  SetItemInt(IDC_CFG_CAN_INTERVAL, static_cast<INT>(m_working.CANSendInterval), 0, 0);
  SetItemInt(IDC_CFG_VCOM_SEND, m_working.VComSendCount, 0, 0);
  FillFreePorts();
  PortCount()->SetValue(static_cast<int>(m_working.InstalledPorts.size()));
  wxChoice* types = Choice(IDC_CFG_DEVTYPE);
  for (const auto& type : m_types) types->Append(wxString::FromUTF8(DevTypeName(type.code, type.name)));
  if (!m_types.empty()) {
    types->SetSelection(0);
    for (int i = 0; i < 8; ++i) Choice(IDC_CFG_DEVINDEX)->Append(wxString::Format("%d", i));
    Choice(IDC_CFG_DEVINDEX)->SetSelection(0);
    FillChannels(m_types.front().channels);
    SelectIndex(Choice(IDC_CFG_CANINDEX), 0);
  }
  ShowNetworkFields();
  SetupList();
  EnableItem(IDC_CFG_DELETE, m_preselected != nullptr);
  m_added.clear();
  m_modified.clear();
  m_deleted.clear();
  if (m_preselected != nullptr) ShowMapping(*m_preselected);
  return 1;
}

void CCfgDlg::FillChoices() {
  wxChoice* baud = Choice(IDC_CFG_BAUD);
  for (const auto& rate : kBaudRates) {
    const int index = baud->Append(rate.text);
    if (rate.code == m_working.CANBaud) baud->SetSelection(index);
  }
}

void CCfgDlg::FillFreePorts() {
  wxItemContainer* free = FreePorts();
  free->Clear();
  wxArrayString names;
  std::vector<void*> numbers;
  for (DWORD port : m_working.InstalledPorts) {
    if (IsMapped(port)) continue;
    names.Add(wxString::Format("COM%u", port));
    numbers.push_back(reinterpret_cast<void*>(std::uintptr_t{port}));
  }
  free->Append(names, numbers.data());
  SelectIndex(free, 0);
}

void CCfgDlg::SetupList() {
  name_share::CBaseListCtrl* list = MappedList();
  const struct {
    UINT title;
    int width;
  } columns[] = {{IDS_COL_DEVTYPE, 80}, {IDS_COL_DEVINDEX, 50}, {IDS_COL_CANINDEX, 60},
                 {IDS_COL_PORT, 100},   {IDS_COL_DESC, 300}};
  // The widths are pixels of the dialog's 9-point font, whose average
  // character is 6 pixels wide; they grow with a wider font, and with a
  // title (or, for the first column, a card type name) that needs more.
  // The description takes the rest of the list's width, and the type column
  // gives up what the description's title needs to stay in view.
  const int charWidth = std::max(ConvertDialogToPixels(wxPoint(4, 0)).x, 6);
  const int padding = 2 * charWidth;
  std::vector<int> widths;
  std::vector<int> least;
  for (const auto& column : columns) {
    const wxString title = wxString::FromUTF8(XTPResourceManager().LoadString(column.title));
    least.push_back(list->GetTextExtent(title).x + padding);
    int width = std::max(column.width * charWidth / 6, least.back());
    if (column.title == IDS_COL_DEVTYPE) {
      for (const auto& type : m_types) {
        const std::string name = DevTypeName(type.code, type.name);
        width = std::max(width, list->GetTextExtent(wxString::FromUTF8(name)).x + padding);
      }
    }
    widths.push_back(width);
    list->AppendColumn(title, wxLIST_FORMAT_LEFT, width);
  }
  const int client = list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
  const int others = std::accumulate(widths.begin(), widths.end() - 1, 0);
  const int over = others + least.back() - client;
  if (over > 0) widths.front() = std::max(least.front(), widths.front() - over);
  widths.back() = std::max(least.back(), client - std::accumulate(widths.begin(), widths.end() - 1, 0));
  for (size_t i = 0; i < widths.size(); ++i) list->SetColumnWidth(static_cast<int>(i), widths[i]);
  for (VComMapItem* record : m_working.Mappings()) AddRow(*record);
  if (m_preselected == nullptr) return;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    if (RowRecord(list, row)->PortNo == m_preselected->PortNo) list->SelectItem(row);
  }
}

void CCfgDlg::AddRow(const VComMapItem& record) {
  name_share::CBaseListCtrl* list = MappedList();
  const name_sysconfig::CDevType* type = name_sysconfig::FindDevType(m_types, record.DevType);
  const long row = list->InsertItem(list->GetItemCount(),
                                    type != nullptr ? wxString::FromUTF8(DevTypeName(type->code, type->name))
                                                    : wxString());
  list->SetItem(row, 1, wxString::Format("%u", unsigned{record.DevIndex}));
  list->SetItem(row, 2, wxString::Format("%u", unsigned{record.CANIndex}));
  list->SetItem(row, 3, wxString::Format("COM%u", unsigned{record.PortNo}));
  list->SetItem(row, 4, wxString::FromUTF8(record.Desc));
  list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(&record));
  // A description is shown whole: its column widens (the list scrolls).
  const int padding = 2 * std::max(ConvertDialogToPixels(wxPoint(4, 0)).x, 6);
  const int wanted = list->GetTextExtent(wxString::FromUTF8(record.Desc)).x + padding;
  if (list->GetColumnWidth(4) < wanted) list->SetColumnWidth(4, wanted);
}

void CCfgDlg::ApplySettings() {
  const INT canSend = GetItemInt(IDC_CFG_CAN_SEND, 0);
  const INT interval = GetItemInt(IDC_CFG_CAN_INTERVAL, 0);
  const INT vcomSend = GetItemInt(IDC_CFG_VCOM_SEND, 0);
  m_working.CANSendCount = static_cast<USHORT>(canSend > 0 ? canSend : 16);
  m_working.CANSendInterval = static_cast<DWORD>(interval > 0 ? interval : 1);
  m_working.VComSendCount = static_cast<USHORT>(vcomSend > 0 ? vcomSend : 2);
  const int baud = Choice(IDC_CFG_BAUD)->GetSelection();
  m_working.CANBaud = baud == wxNOT_FOUND ? 0xFFFF : kBaudRates[baud].code;
}

void CCfgDlg::OnButton(wxCommandEvent& event) {
  switch (SysId(event.GetId())) {
    case IDC_CFG_ADD: OnAdd(); break;
    case IDC_CFG_BATCH_ADD: OnBatchAdd(); break;
    case IDC_CFG_DELETE: OnDelete(); break;
    case IDC_CFG_CREATE_PORTS: OnCreatePorts(); break;
    case IDOK:
      ApplySettings();
      event.Skip();
      break;
    default: event.Skip(); break;
  }
}

CfgChanges CCfgDlg::Changes() const {
  CfgChanges changes;
  for (const VComMapItem* record : m_modified) changes.modified.push_back(*record);
  changes.deleted = m_deleted;
  for (const VComMapItem* record : m_added) changes.added.push_back(*record);
  return changes;
}

bool CCfgDialogRunner::RunModal(CfgData& working, const CfgData& unedited,
                                VComMapItem* preselected, CfgChanges& changes) {
  CCfgDlg dialog(m_env, working, unedited, preselected, name_sysconfig::GetDevTypes(),
                 m_env.global.GetMainWnd());
  if (dialog.DoModal() != IDOK) return false;
  changes = dialog.Changes();
  return true;
}

}  // namespace name_config
