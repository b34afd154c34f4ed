// CfgData: the content of one configuration (the CAN settings block, the
// installed-port list and the mapping list).
#pragma once

#include <common/vcom_map_item.h>
#include <win32/types.h>

#include <memory>
#include <vector>

namespace name_config {

class CfgData {
 public:
  CfgData() = default;
  // Copies the settings and the installed-port list, releases the records
  // this copy owned and makes a new record for every record of `other`
  // (so a copy always owns its records).
  CfgData(const CfgData& other);
  CfgData& operator=(const CfgData& other);
  ~CfgData() = default;

  // The CAN settings block (defaults: a new configuration).
  USHORT CANBaud = 0x091C;       // bit timing: timing 0 in bits 8..15, timing 1 in bits 0..7
  USHORT CANSendCount = 16;      // frames forwarded per CAN network in one cycle
  DWORD CANSendInterval = 1;     // forwarding interval per CAN network, ms
  USHORT VComSendCount = 2;      // frames forwarded per virtual port in one cycle
  // COM numbers that have port devices.
  std::vector<DWORD> InstalledPorts;

  // The mappings, in order: records this copy owns (see AddRecord) or
  // records of the bridge (see AddReference), which the bridge frees.
  const std::vector<VComMapItem*>& Mappings() const { return m_mappings; }
  // Appends a new record owned by this copy, a copy of `item`.
  VComMapItem* AddRecord(const VComMapItem& item);
  // Appends a reference to a record this copy does not own.
  void AddReference(VComMapItem* record);
  // Removes the entry at `index` (nothing past the end), releasing an owned record.
  void RemoveAt(std::size_t index);
  // Removes the first entry equal to `record`; false when there is none.
  bool Remove(const VComMapItem* record);
  // Removes every entry, releasing the owned records.
  void ClearMappings();

  // The three 32-bit values QStartVCom takes.
  DWORD StartParam1() const { return (static_cast<DWORD>(CANSendCount) << 16) + CANBaud; }
  DWORD StartParam2() const { return CANSendInterval; }
  DWORD StartParam3() const { return VComSendCount; }

 private:
  std::vector<VComMapItem*> m_mappings;
  std::vector<std::unique_ptr<VComMapItem>> m_owned;
};

}  // namespace name_config
