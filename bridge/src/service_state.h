// State of the bridge service that route managers share with the service
// object: the parameters, the port map, and the port thread's buffers. Held
// by shared pointer so that it outlives a send thread that an earlier Stop
// had to abandon.
#pragma once

#include "service_params.h"
#include "vcom_info.h"

#include <common/can_types.h>
#include <common/qelvcan_ioctl.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// COM number to the record of the port; the records belong to the route
// managers, the map only refers to them. A number is mapped at most once.
using PortMap = std::unordered_map<USHORT, _tagVComInfo*>;

struct ServiceState {
  static constexpr int kSplitFrames = 1024;

  ServiceParams params;
  // Map edits hold it exclusively; the port thread holds it shared while it
  // looks ports up, so even a port thread that Stop gave up waiting for never
  // sees a record being removed.
  std::shared_mutex mapLock;
  PortMap portMap;
  // Port thread only: frames of one port data record.
  std::vector<CANFrame> splitBuffer = std::vector<CANFrame>(kSplitFrames);
  // The ports whose entry in POLL's room table may be short of a whole
  // queue (queued to since the last fill, or short then), each once, with a
  // mark per COM number (see FillPollRooms). Guarded by roomLock: the port
  // thread uses them, and so does a test that queues in its stead while the
  // service runs.
  std::mutex roomLock;
  std::vector<USHORT> roomWatch;
  std::vector<bool> roomWatched = std::vector<bool>(QELVCAN_MAX_COM + 1);

  void WatchRoom(USHORT portNo) {
    std::lock_guard guard(roomLock);
    if (portNo <= QELVCAN_MAX_COM && !roomWatched[portNo]) {
      roomWatched[portNo] = true;
      roomWatch.push_back(portNo);
    }
  }
};
