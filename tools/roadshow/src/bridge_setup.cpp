// Port devices, COM names, port map and service through lvbridge's exports.
#include "bridge_setup.h"

#include "show_log.h"

#include <win32/win32.h>

#include <memory>

namespace roadshow {

int InstallPortDevices(int count) {
  const int present = QGetInsDriverCount();
  // Only the missing devices are asked for, numbered from present + 1: with 1 present and count 3,
  // the call is QInstallDriver(2, 2).
  if (present < count) {
    QInstallDriver(count - present, present + 1);
  }
  int now = QGetInsDriverCount();
  // At most 1000 waits of 5 ms, about 5 s, ending early once the count reaches count. The result
  // may still be below count.
  for (int tries = 0; tries < 1000 && now < count; ++tries) {
    Sleep(5);
    now = QGetInsDriverCount();
  }
  return now;
}

std::vector<DWORD> InstallComNames(const std::vector<DWORD>& ports) {
  std::vector<DWORD> list(2048);
  INT length = static_cast<INT>(list.size());
  // length goes in as the list's capacity of 2048 and comes back as the number of entries filled,
  // which is then used to trim the list.
  Require(QInstallVCom(ports.data(), static_cast<INT>(ports.size()), list.data(), &length) == 1,
          "QInstallVCom failed: the service channel to qelvcan could not be opened");
  list.resize(static_cast<size_t>(length));
  return list;
}

std::vector<DWORD> AssignedComNames() { return InstallComNames({}); }

VComMapItem Mapping(USHORT port, BYTE type, BYTE devIndex, BYTE canIndex) {
  VComMapItem item;
  item.PortNo = port;
  item.DevType = type;
  item.DevIndex = devIndex;
  item.CANIndex = canIndex;
  return item;
}

VComMapItem* PortRecord(USHORT port) {
  VComMapItem** records = nullptr;
  INT count = 0;
  QGetDev(&records, &count);
  // Only the pointer array from QGetDev is freed with delete[]. The records it points at are left
  // alone, so the pointer returned below still points at a record.
  const std::unique_ptr<VComMapItem*[]> owned(records);
  for (INT i = 0; i < count; ++i) {
    if (records[i]->PortNo == port) {
      return records[i];
    }
  }
  return nullptr;
}

INT StartService() {
  // Packs the send count, timing0 and timing1 into one value: 16 << 16 | 0x00 << 8 | 0x14 =
  // 0x100014.
  const DWORD first = (kCanSendCount << 16) | (DWORD{kTiming0} << 8) | kTiming1;
  return QStartVCom(first, kCanSendInterval, kVComSendCount);
}

std::string ComList(const std::vector<DWORD>& ports) {
  std::string text;
  for (const DWORD port : ports) {
    text += (text.empty() ? "" : " ") + std::to_string(port);
  }
  return text.empty() ? "none" : text;
}

std::string Counters(USHORT port) {
  const VComMapItem* record = PortRecord(port);
  Require(record != nullptr, "COM" + std::to_string(port) + " is not in the port map");
  return "TxBytes " + std::to_string(record->TxBytes.load(std::memory_order_relaxed)) +
         ", RxBytes " + std::to_string(record->RxBytes.load(std::memory_order_relaxed));
}

bool CountersReach(USHORT port, LONGLONG tx, LONGLONG rx, int patienceMs) {
  const VComMapItem* record = PortRecord(port);
  Require(record != nullptr, "COM" + std::to_string(port) + " is not in the port map");
  // The counters are checked before each sleep, so values already reached return at once. With a
  // patience of 1000, about 501 checks are made before giving up.
  for (int waited = 0;; waited += 2) {
    if (record->TxBytes.load(std::memory_order_relaxed) == tx &&
        record->RxBytes.load(std::memory_order_relaxed) == rx) {
      return true;
    }
    if (waited >= patienceMs) {
      return false;
    }
    Sleep(2);
  }
}

}  // namespace roadshow
