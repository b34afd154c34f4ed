// CfgData: the copy rule and the mapping list's ownership.
#include "config/cfg_data.h"

#include <algorithm>

namespace name_config {

// Copy construction goes through operator=, so a copy owns fresh records equal to the source's,
// never the source's pointers.
CfgData::CfgData(const CfgData& other) { *this = other; }

CfgData& CfgData::operator=(const CfgData& other) {
  if (this == &other) {
    return *this;
  }
  CANBaud = other.CANBaud;
  CANSendCount = other.CANSendCount;
  CANSendInterval = other.CANSendInterval;
  VComSendCount = other.VComSendCount;
  InstalledPorts = other.InstalledPorts;
  // Every record of `other`, whether owned or a bridge reference, becomes a record owned by this
  // object.
  ClearMappings();
  for (const VComMapItem* record : other.m_mappings) {
    AddRecord(*record);
  }
  return *this;
}

// m_owned keeps the record alive and m_mappings holds its pointer in list order. The returned
// pointer stays valid until the record is removed or the list is cleared.
VComMapItem* CfgData::AddRecord(const VComMapItem& item) {
  m_owned.push_back(std::make_unique<VComMapItem>(item));
  m_mappings.push_back(m_owned.back().get());
  return m_mappings.back();
}

void CfgData::AddReference(VComMapItem* record) { m_mappings.push_back(record); }

void CfgData::RemoveAt(std::size_t index) {
  if (index >= m_mappings.size()) {
    return;
  }
  const VComMapItem* record = m_mappings[index];
  m_mappings.erase(m_mappings.begin() + static_cast<std::ptrdiff_t>(index));
  // A bridge reference is not in m_owned, so for it only the list entry is removed.
  std::erase_if(m_owned, [&](const auto& owned) { return owned.get() == record; });
}

bool CfgData::Remove(const VComMapItem* record) {
  // Only the first pointer equal to `record` is removed; false means it was not listed.
  const auto it = std::ranges::find(m_mappings, record);
  if (it == m_mappings.end()) {
    return false;
  }
  RemoveAt(static_cast<std::size_t>(it - m_mappings.begin()));
  return true;
}

void CfgData::ClearMappings() {
  m_mappings.clear();
  m_owned.clear();
}

}  // namespace name_config
