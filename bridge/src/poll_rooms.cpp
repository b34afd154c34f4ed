// POLL's room table from the ports' frame queues (see port_data.h).
#include "port_data.h"

#include <algorithm>

namespace {

constexpr ULONG kFrameBytes = 8;
constexpr ULONG kWholeRoom = _tagVComInfo::kQueueFrames * kFrameBytes;

// Room in bytes: whole free frames times 8, so a whole queue gives kWholeRoom.
ULONG Room(_tagVComInfo& record) { return static_cast<ULONG>(record.RoomFrames()) * kFrameBytes; }

// With roomLock held.
void FillWholeTable(ServiceState& state, std::vector<ULONG>& rooms) {
  for (const USHORT portNo : state.roomWatch) {
    state.roomWatched[portNo] = false;
  }
  state.roomWatch.clear();
  USHORT highest = 0;
  for (const auto& [portNo, record] : state.portMap) {
    highest = std::max(highest, portNo);
  }
  // Example: ports 2 and 5 mapped give 5 entries, with 1, 3 and 4 unlimited; COM numbers above
  // QELVCAN_MAX_COM get no entry.
  rooms.assign(std::min<ULONG>(highest, QELVCAN_MAX_COM), QELVCAN_POLL_NO_LIMIT);
  for (const auto& [portNo, record] : state.portMap) {
    if (portNo >= 1 && portNo <= rooms.size()) {
      rooms[portNo - 1] = Room(*record);
      if (rooms[portNo - 1] < kWholeRoom) {
        state.roomWatched[portNo] = true;
        state.roomWatch.push_back(portNo);
      }
    }
  }
}

}  // namespace

void FillPollRooms(ServiceState& state, std::vector<ULONG>& rooms) {
  std::lock_guard guard(state.roomLock);
  if (rooms.empty()) {
    FillWholeTable(state, rooms);
    return;
  }
  auto& watch = state.roomWatch;
  // Removal swaps in the last entry, so i stays put after a removal and the list's order is not
  // kept.
  for (size_t i = 0; i < watch.size();) {
    const USHORT portNo = watch[i];
    const auto found = state.portMap.find(portNo);
    const bool inTable = found != state.portMap.end() && portNo >= 1 && portNo <= rooms.size();
    if (inTable) {
      rooms[portNo - 1] = Room(*found->second);
    }
    // A port leaves the watch once its queue is whole again, or when it is no longer mapped or
    // outside the table.
    if (!inTable || rooms[portNo - 1] == kWholeRoom) {
      state.roomWatched[portNo] = false;
      watch[i] = watch.back();
      watch.pop_back();
    } else {
      ++i;
    }
  }
}
