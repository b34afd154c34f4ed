// Small helpers of the configuration dialog's choices and list.
#pragma once

#include <win32/types.h>  // before the toolkit, which defines TRUE and FALSE as macros

#include <common/vcom_map_item.h>
#include <wx/ctrlsub.h>
#include <wx/listctrl.h>

#include <cstdint>

namespace name_config {

// Selects entry `index` of `choice`, or none when there is no such entry.
inline void SelectIndex(wxItemContainer* choice, long index) {
  choice->SetSelection(index >= 0 && index < static_cast<long>(choice->GetCount())
                           ? static_cast<int>(index)
                           : wxNOT_FOUND);
}

// The COM number kept as an entry's client data.
inline DWORD PortAt(const wxItemContainer* choice, unsigned index) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(choice->GetClientData(index)));
}

// Appends (or inserts at `at`) "COM%d" with the number as client data.
inline void AppendPort(wxItemContainer* choice, DWORD port) {
  choice->Append(wxString::Format("COM%u", port), reinterpret_cast<void*>(std::uintptr_t{port}));
}
inline void InsertPort(wxItemContainer* choice, DWORD port, unsigned at) {
  choice->Insert(wxString::Format("COM%u", port), at, reinterpret_cast<void*>(std::uintptr_t{port}));
}

// The record a row of the mapped-port list shows.
inline VComMapItem* RowRecord(const wxListCtrl* list, long row) {
  return reinterpret_cast<VComMapItem*>(list->GetItemData(row));
}

}  // namespace name_config
