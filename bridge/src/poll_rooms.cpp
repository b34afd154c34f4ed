// POLL's room table from the ports' frame queues (see port_data.h).
#include "port_data.h"

#include <algorithm>

namespace {
constexpr ULONG kFrameBytes = 8;
}  // namespace

void FillPollRooms(ServiceState& state, std::vector<ULONG>& rooms) {
  USHORT highest = 0;
  for (const auto& [portNo, record] : state.portMap) {
    highest = std::max(highest, portNo);
  }
  rooms.assign(std::min<ULONG>(highest, QELVCAN_MAX_COM), QELVCAN_POLL_NO_LIMIT);
  for (const auto& [portNo, record] : state.portMap) {
    if (portNo >= 1 && portNo <= rooms.size()) {
      rooms[portNo - 1] = static_cast<ULONG>(record->RoomFrames()) * kFrameBytes;
    }
  }
}
