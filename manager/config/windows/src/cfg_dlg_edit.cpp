// CCfgDlg: showing a mapping, the card type's channels, and the edits of
// the mapping list (Add, Batch add, Delete) with their change lists, and
// the creation of port devices.
#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include "config/cfg_dlg.h"

#include <wx/choice.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <res/dialog_ids.h>
#include <res/resource_ids.h>
#include <res/resource_manager.h>
#include <share/base_list_ctrl.h>

#include "cfg_dlg_util.h"

namespace name_config {

using namespace name_res;

namespace {

// Stored as a device index or channel when its choice has no selection, so a channel lost by a
// card type change is recorded as 255.
constexpr BYTE kUnselected = 255;

// Removes only the first element equal to `value`; a missing value leaves the list unchanged.
template <typename T>
void Erase(std::vector<T>& list, const T& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

// The index of the first record of `data` with `port`, or none.
std::optional<std::size_t> FindPort(const CfgData& data, USHORT port) {
  const auto& mappings = data.Mappings();
  // The scan goes by position, so with two records on one port only the first is found.
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (mappings[i]->PortNo == port) return i;
  }
  return std::nullopt;
}

// The conversions of a printf format ("%%" skipped): "dsd" for a usable
// suffix format; anything else (flags, widths, other conversions) is refused.
std::string Conversions(const std::string& format) {
  std::string kinds;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Each unescaped '%' contributes the character after it, so "(%d %s:%d)" gives "dsd", "%5d"
    // gives "5" and "100%%" gives an empty string.
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    // A '%' at the very end contributes '?', which no caller accepts.
    kinds += i + 1 < format.size() ? format[i + 1] : '?';
    ++i;
  }
  return kinds;
}

// String 32847 with the converter's local port, address and device port; a
// text of the language file that is not such a format gives way to the
// built-in one.
std::string FerroxSuffix(const VComMapItem& item) {
  std::string format = XTPResourceManager().LoadString(IDS_FERROX_SUFFIX);
  // The check keeps the format's conversions in line with the int, string and int arguments below.
  // Without a built-in text the format is empty, and so is the suffix.
  if (Conversions(format) != "dsd") format = BuiltinString(IDS_FERROX_SUFFIX).value_or("");
  char suffix[1024];
  // snprintf cuts off output longer than the buffer.
  std::snprintf(suffix, sizeof suffix, format.c_str(), static_cast<int>(item.LocalPort),
                item.IPAddr.c_str(), static_cast<int>(item.DevPort));
  return suffix;
}

// String 32870 or 32871 with the interface or tty of a type 0x40 or 0x41
// mapping that names one; empty otherwise. A text of the language file that
// is not such a format gives way to the built-in one.
std::string LocalizedDevNameSuffix(const VComMapItem& item) {
  // A socket or serial device type with no name gets no suffix, so its description stays as typed.
  if (item.DevName.empty() ||
      (item.DevType != kSocketCanDevType && item.DevType != kSlcanDevType)) {
    return std::string();
  }
  const UINT id = item.DevType == kSocketCanDevType ? IDS_SOCKETCAN_SUFFIX : IDS_SLCAN_SUFFIX;
  std::string format = XTPResourceManager().LoadString(id);
  if (Conversions(format) != "s") format = BuiltinString(id).value_or("");
  char suffix[1024];
  std::snprintf(suffix, sizeof suffix, format.c_str(), item.DevName.c_str());
  return suffix;
}

// The description without the suffix that names the interface or tty, in
// the current language or either of the file's.
std::string WithoutDevNameSuffix(const VComMapItem& record) {
  const std::string& desc = record.Desc;
  // The candidates are tried in order, and the first one that ends the description is cut. Empty
  // candidates are skipped, so a description that ends with none of them comes back whole.
  for (const std::string& suffix : {LocalizedDevNameSuffix(record), DevNameSuffix(record, false),
                                    DevNameSuffix(record, true)}) {
    if (!suffix.empty() && desc.size() >= suffix.size() &&
        desc.compare(desc.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return desc.substr(0, desc.size() - suffix.size());
    }
  }
  return desc;
}

// The text with its leading and trailing blanks removed.
std::string Trimmed(const std::string& text) {
  // Only spaces and tabs count as blanks. An all-blank text gives an empty string, and " vcan0 "
  // gives "vcan0".
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

const name_sysconfig::CDevType* CCfgDlg::SelectedType() const {
  // The type choice's entries follow m_types' order, so the selection is used directly as an
  // index; nothing selected gives nullptr.
  const int index = Choice(IDC_CFG_DEVTYPE)->GetSelection();
  return index == wxNOT_FOUND ? nullptr : &m_types[static_cast<std::size_t>(index)];
}

BYTE CCfgDlg::SelectedByte(UINT id) const {
  const int index = Choice(id)->GetSelection();
  // The entry's position is taken as the value.
  return index == wxNOT_FOUND ? kUnselected : static_cast<BYTE>(index);
}

bool CCfgDlg::IsMapped(DWORD port) const {
  // Numbers above 0xFFFF cannot equal a record's 16-bit port, so they count as unmapped without
  // searching m_working.
  return port <= 0xFFFF && FindPort(m_working, static_cast<USHORT>(port)).has_value();
}

void CCfgDlg::FillChannels(BYTE count) {
  wxChoice* channels = Choice(IDC_CFG_CANINDEX);
  // Clearing also drops the selection, so a caller that wants to keep a channel must select it
  // again.
  channels->Clear();
  for (int i = 0; i < count; ++i) channels->Append(wxString::Format("%d", i));
}

void CCfgDlg::ShowNetworkFields() {
  const name_sysconfig::CDevType* type = SelectedType();
  const bool show = type != nullptr && type->code == kFerroxDevType;
  // Every id from the local port field through the address label is toggled, so the converter's
  // controls are exactly those whose ids lie in that range. Ids without a window are skipped.
  for (UINT id = IDC_CFG_LOCAL_PORT; id <= IDC_CFG_DEV_IP_LABEL; ++id) {
    if (wxWindow* item = Item(id)) item->Show(show);
  }
  // The interface or tty field takes the address's place.
  const BYTE code = type != nullptr ? type->code : 0;
  const bool iface = code == kSocketCanDevType;
  const bool tty = code == kSlcanDevType;
  if (wxWindow* item = Item(IDC_CFG_IFACE_LABEL)) item->Show(iface);
  if (wxWindow* item = Item(IDC_CFG_TTY_LABEL)) item->Show(tty);
  if (wxWindow* item = Item(IDC_CFG_DEV_NAME)) item->Show(iface || tty);
}

void CCfgDlg::ShowMapping(const VComMapItem& record) {
  wxChoice* types = Choice(IDC_CFG_DEVTYPE);
  const auto type = std::find_if(m_types.begin(), m_types.end(),
                                 [&](const auto& t) { return t.code == record.DevType; });
  // A record whose type is not offered clears all three selections instead of leaving the previous
  // mapping's.
  if (type == m_types.end()) {
    types->SetSelection(wxNOT_FOUND);
    Choice(IDC_CFG_DEVINDEX)->SetSelection(wxNOT_FOUND);
    Choice(IDC_CFG_CANINDEX)->SetSelection(wxNOT_FOUND);
  } else {
    types->SetSelection(static_cast<int>(type - m_types.begin()));
    SelectIndex(Choice(IDC_CFG_DEVINDEX), record.DevIndex);
    SelectIndex(Choice(IDC_CFG_CANINDEX), record.CANIndex);
  }
  SetItemText(IDC_CFG_DESC, record.Desc);
  ShowNetworkFields();
  if (record.DevType == kSocketCanDevType || record.DevType == kSlcanDevType) {
    SetItemText(IDC_CFG_DEV_NAME, record.DevName);
    // The generated suffix is stripped, so a mapping made again from these fields gets it once
    // rather than twice.
    SetItemText(IDC_CFG_DESC, WithoutDevNameSuffix(record));
    return;
  }
  if (record.DevType != kFerroxDevType) return;
  SetItemText(IDC_CFG_DEV_IP, record.IPAddr);
  SetItemInt(IDC_CFG_LOCAL_PORT, static_cast<INT>(record.LocalPort), 0, 0);
  SetItemInt(IDC_CFG_DEV_PORT, static_cast<INT>(record.DevPort), 0, 0);
  // The converter's suffix is cut at the last '(', so "line(…)" shows as "line". A description
  // without any '(' shows as empty.
  const std::size_t open = record.Desc.rfind('(');
  SetItemText(IDC_CFG_DESC, open == std::string::npos ? std::string() : record.Desc.substr(0, open));
}

void CCfgDlg::OnListClick() {
  const long row = MappedList()->FirstSelected();
  // FirstSelected gives -1 when no row is selected. In that case the fields keep their text and
  // only Delete is disabled.
  if (row != -1) ShowMapping(*RowRecord(MappedList(), row));
  EnableItem(IDC_CFG_DELETE, row != -1);
}

void CCfgDlg::OnDevTypeChanged() {
  const name_sysconfig::CDevType* type = SelectedType();
  if (type == nullptr) return;
  // The channel is read before the refill clears it. If the new type has fewer channels,
  // SelectIndex leaves none selected, and a mapping added then stores channel 255.
  const int channel = Choice(IDC_CFG_CANINDEX)->GetSelection();
  FillChannels(type->channels);
  SelectIndex(Choice(IDC_CFG_CANINDEX), channel);
  ShowNetworkFields();
}

bool CCfgDlg::RefuseWithoutType() {
  if (SelectedType() != nullptr) return false;
  // Returns true after the warning, so the caller stops before MakeMapping dereferences the
  // selected type.
  m_env.global.MsgBoxId(this, IDS_NO_DEVTYPE, name_share::kMsgWarning);
  return true;
}

// Precondition: a card type is selected, because its code is read without a check.
void CCfgDlg::MakeMapping(DWORD port) {
  VComMapItem item;
  item.PortNo = static_cast<USHORT>(port);
  item.DevType = SelectedType()->code;
  item.DevIndex = SelectedByte(IDC_CFG_DEVINDEX);
  item.CANIndex = SelectedByte(IDC_CFG_CANINDEX);
  item.Desc = GetItemText(IDC_CFG_DESC);
  if (item.DevType == kFerroxDevType) {
    // atoi gives 0 for text that is not a number.
    item.LocalPort = static_cast<DWORD>(std::atoi(GetItemText(IDC_CFG_LOCAL_PORT).c_str()));
    item.DevPort = static_cast<DWORD>(std::atoi(GetItemText(IDC_CFG_DEV_PORT).c_str()));
    item.IPAddr = GetItemText(IDC_CFG_DEV_IP);
    // The suffix follows the typed description; ShowMapping later cuts it off at the last '('.
    item.Desc += FerroxSuffix(item);
  }
  if (item.DevType == kSocketCanDevType || item.DevType == kSlcanDevType) {
    item.DevName = Trimmed(GetItemText(IDC_CFG_DEV_NAME));
    item.Desc += LocalizedDevNameSuffix(item);
  }
  // The record is stored before its row is added, so the row and the change lists point at the
  // copy held by m_working, not at the local item.
  VComMapItem* record = m_working.AddRecord(item);
  AddRow(*record);
  // A port mapped in the unedited data counts as a change of that original. For example, re-adding
  // port 6 after deleting it removes index 1 from m_deleted and lists the record as modified
  // instead of added.
  if (const auto index = FindPort(m_unedited, record->PortNo)) {
    Erase(m_deleted, *index);
    m_modified.push_back(record);
  } else {
    m_added.push_back(record);
  }
}

void CCfgDlg::OnAdd() {
  wxItemContainer* free = FreePorts();
  const int selected = free->GetSelection();
  // The port is checked before the card type, so each refusal shows exactly one warning.
  if (selected == wxNOT_FOUND) {
    m_env.global.MsgBoxId(this, IDS_SELECT_PORT, name_share::kMsgWarning);
    Item(IDC_CFG_FREE_PORTS)->SetFocus();
    return;
  }
  if (RefuseWithoutType()) return;
  MakeMapping(PortAt(free, static_cast<unsigned>(selected)));
  name_share::CBaseListCtrl* list = MappedList();
  // Selects the last row, where AddRow is expected to have put the new mapping.
  list->SelectItem(list->GetItemCount() - 1);
  // The free entry is removed only after MakeMapping has read its port number from it.
  free->Delete(static_cast<unsigned>(selected));
  // Selects the first remaining free port, or none when the list is now empty.
  SelectIndex(free, 0);
  Item(IDC_CFG_FREE_PORTS)->SetFocus();
  EnableItem(IDC_CFG_DELETE, 1);
}

void CCfgDlg::OnBatchAdd() {
  wxItemContainer* free = FreePorts();
  // With no free ports nothing would be mapped, so a missing type is not reported.
  if (free->GetCount() > 0 && RefuseWithoutType()) return;
  for (unsigned i = 0; i < free->GetCount(); ++i) MakeMapping(PortAt(free, i));
  name_share::CBaseListCtrl* list = MappedList();
  if (list->GetItemCount() > 0) list->SelectItem(list->GetItemCount() - 1);
  // The list is cleared only after the loop, because the loop reads each entry's port by index.
  free->Clear();
  Item(IDC_CFG_FREE_PORTS)->SetFocus();
  EnableItem(IDC_CFG_DELETE, 1);
}

void CCfgDlg::InsertFreePort(DWORD port) {
  wxItemContainer* free = FreePorts();
  unsigned at = 0;
  while (at < free->GetCount() && PortAt(free, at) <= port) ++at;
  InsertPort(free, port, at);
}

void CCfgDlg::DeleteRow(long row) {
  name_share::CBaseListCtrl* list = MappedList();
  VComMapItem* record = RowRecord(list, row);
  if (const auto index = FindPort(m_unedited, record->PortNo)) {
    // m_deleted holds indices of unedited records, ascending and without duplicates; upper_bound
    // finds the place that keeps it that way.
    if (std::find(m_deleted.begin(), m_deleted.end(), *index) == m_deleted.end()) {
      m_deleted.insert(std::upper_bound(m_deleted.begin(), m_deleted.end(), *index), *index);
    }
    Erase(m_modified, record);
  }
  // Deleting a record this dialog added simply undoes the add, so no change is recorded.
  Erase(m_added, record);
  // The row is removed before the record, and the port is copied first, so neither the list nor
  // the code below reads the record after m_working drops it.
  list->DeleteItem(row);
  const DWORD port = record->PortNo;
  m_working.Remove(record);
  InsertFreePort(port);
}

void CCfgDlg::OnDelete() {
  std::vector<long> rows;
  MappedList()->SelectedItems(rows);
  // When the rows come in ascending order, walking them in reverse deletes higher rows first, so
  // the rows still to be deleted keep their numbers.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) DeleteRow(*it);
  SelectIndex(FreePorts(), 0);
  Item(IDC_CFG_FREE_PORTS)->SetFocus();
}

void CCfgDlg::OnCreatePorts() {
  const int wanted = PortCount()->GetValue();
  // The count can only grow: a negative value, or one not above the number of installed ports,
  // does nothing.
  if (wanted < 0 || static_cast<std::size_t>(wanted) <= m_working.InstalledPorts.size()) {
    return;
  }
  const std::vector<DWORD> ports =
      name_install::InstallPortsByCount(m_env, static_cast<DWORD>(wanted));
  // The spin control shows how many ports exist afterwards, which can differ from the number asked
  // for.
  PortCount()->SetValue(static_cast<int>(ports.size()));
  wxItemContainer* free = FreePorts();
  // The free list and InstalledPorts are rebuilt from the returned numbers in their order; mapped
  // ports stay off the free list.
  free->Clear();
  m_working.InstalledPorts.clear();
  for (DWORD port : ports) {
    m_working.InstalledPorts.push_back(port);
    if (!IsMapped(port)) AppendPort(free, port);
  }
  SelectIndex(free, 0);
}

}  // namespace name_config
