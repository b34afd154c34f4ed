// Device open counts (see device_open_counts.h).
#include "device_open_counts.h"

#include <map>
#include <utility>

unsigned& DeviceOpenCount(BYTE devType, BYTE devIndex) {
  // Never destroyed: the service's channels close at the library's unload.
  static auto* counts = new std::map<std::pair<BYTE, BYTE>, unsigned>;
  return (*counts)[{devType, devIndex}];
}
