// Device open counts (see device_open_counts.h).
#include "device_open_counts.h"

#include <map>
#include <utility>

unsigned& DeviceOpenCount(BYTE devType, BYTE devIndex) {
  static std::map<std::pair<BYTE, BYTE>, unsigned> counts;
  return counts[{devType, devIndex}];
}
