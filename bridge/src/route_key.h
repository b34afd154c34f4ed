// RouteKey: the CAN channel a port is carried on, as one number.
#pragma once

#include <common/vcom_map_item.h>
#include <win32/types.h>

using RouteKey = DWORD;

inline RouteKey MakeRouteKey(BYTE devType, BYTE devIndex, BYTE canIndex) {
  return (static_cast<DWORD>(devType) << 16) + (static_cast<DWORD>(devIndex) << 8) + canIndex;
}

inline RouteKey MakeRouteKey(const VComMapItem& item) {
  return MakeRouteKey(item.DevType, item.DevIndex, item.CANIndex);
}
