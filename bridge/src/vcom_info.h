// _tagVComInfo: the bridge's record of one mapped port, a VComMapItem (first,
// so that a pointer to the record is a pointer to the item) followed by the
// port's frame queue: a ring of 1024 frames, allocated on first push. The
// port thread never queues more than RoomFrames(), so its frames are never
// dropped; a Push beyond the room drops the oldest frames.
#pragma once

#include "send_wake.h"

#include <common/can_types.h>
#include <common/vcom_map_item.h>

#include <memory>
#include <mutex>

struct _tagVComInfo : VComMapItem {
  static constexpr int kQueueFrames = 1024;

  // Port thread: queues n frames; only the last 1024 of a longer input are
  // kept, and frames queued earlier are dropped oldest first to make room.
  // Marks the channel's wake; the pusher then has the channel send them
  // (CCANRouteMgr::SendQueued).
  void Push(const CANFrame* input, int n);
  // A turn of the channel's sending: takes up to n frames, oldest first; n
  // becomes the number taken. Returns the frames left in the queue.
  int Pop(CANFrame* destination, int& n);
  // Stop of the channel: discards every queued frame.
  void ClearQueue();
  int QueuedFrames();
  // Frames the queue can take without dropping any; only grows while the
  // port thread (the one pusher) does not push.
  int RoomFrames();

  // The wake and mark of the channel carrying this port; set when the port
  // joins a channel.
  std::shared_ptr<CSendWake> sendWake;

 private:
  std::mutex lock;                    // guards the queue fields below
  std::unique_ptr<CANFrame[]> frames;  // ring storage, null until the first Push
  int capacity = 0;
  int head = 0;   // index of the oldest queued frame
  int count = 0;  // queued frames, 0..capacity
};
