// Helpers shared by the bridge tests: mapping items, service parameters and
// frames.
#pragma once

#include <common/can_types.h>
#include <common/vcom_map_item.h>

#include <cstdlib>
#include <string>

namespace bridge_test {

inline VComMapItem MakeItem(USHORT portNo, BYTE devType, BYTE devIndex, BYTE canIndex,
                            const std::string& ipAddr = "", DWORD devPort = 0,
                            DWORD localPort = 0) {
  VComMapItem item;
  item.PortNo = portNo;
  item.DevType = devType;
  item.DevIndex = devIndex;
  item.CANIndex = canIndex;
  item.Desc = "port " + std::to_string(portNo);
  item.IPAddr = ipAddr;
  item.DevPort = devPort;
  item.LocalPort = localPort;
  return item;
}

// First service parameter: CANSendCount and the timing pair.
inline DWORD FirstParam(USHORT sendCount, USHORT timing = 0x001C) {
  return (static_cast<DWORD>(sendCount) << 16) + timing;
}

inline CANFrame Frame(ULONG id, BYTE length, BYTE fill = 0) {
  CANFrame frame{};
  frame.id = id;
  frame.length = length;
  for (BYTE i = 0; i < 8; ++i) {
    frame.data[i] = static_cast<BYTE>(fill + i);
  }
  return frame;
}

inline void PacingOff() { setenv("ORBALINK_PACING", "off", 1); }

}  // namespace bridge_test
