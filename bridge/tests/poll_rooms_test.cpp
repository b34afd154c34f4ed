// POLL's room table: a mapped port may give what its frame queue can take in
// whole frames, an unmapped one any number; bytes queued within the room
// never push a frame out.
#include "port_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PollRooms, MappedPortsGiveNoMoreThanTheirQueuesTake) {
  ServiceState state;
  _tagVComInfo port3;
  _tagVComInfo port7;
  port3.PortNo = 3;
  port7.PortNo = 7;
  state.portMap = {{3, &port3}, {7, &port7}};
  std::vector<ULONG> rooms;
  FillPollRooms(state, rooms);
  const ULONG whole = _tagVComInfo::kQueueFrames * 8;
  EXPECT_EQ(rooms, (std::vector<ULONG>{QELVCAN_POLL_NO_LIMIT, QELVCAN_POLL_NO_LIMIT, whole,
                                       QELVCAN_POLL_NO_LIMIT, QELVCAN_POLL_NO_LIMIT,
                                       QELVCAN_POLL_NO_LIMIT, whole}));

  // Fill port 3 to its room, twice over: the first bytes stay queued.
  const std::string first(rooms[2] - 3, 'a');
  QueuePortData(state, 3, reinterpret_cast<const BYTE*>(first.data()),
                static_cast<DWORD>(first.size()));
  FillPollRooms(state, rooms);
  EXPECT_EQ(rooms[2], 0u);  // the last frame holds 5 bytes and is whole to the queue
  EXPECT_EQ(port3.QueuedFrames(), _tagVComInfo::kQueueFrames);
  CANFrame out[1];
  int n = 1;
  port3.Pop(out, n);
  EXPECT_EQ(out[0].data[0], 'a');
  FillPollRooms(state, rooms);
  EXPECT_EQ(rooms[2], 8u);
  EXPECT_EQ(rooms[6], whole);

  // Emptied, port 3 has its whole room again; port 7, queued to and sent
  // at once, too.
  port3.ClearQueue();
  const BYTE byte = 'b';
  QueuePortData(state, 7, &byte, 1);
  FillPollRooms(state, rooms);
  EXPECT_EQ(rooms[2], whole);
  EXPECT_EQ(rooms[6], whole - 8);
  n = 1;
  port7.Pop(out, n);
  FillPollRooms(state, rooms);
  EXPECT_EQ(rooms[6], whole);
  EXPECT_TRUE(state.roomWatch.empty()) << "ports with whole queues are not looked at again";
}

// A table filled anew follows the map: a port mapped since gets its room,
// one unmapped since none.
TEST(PollRooms, AnEmptyTableIsFilledFromTheWholeMap) {
  ServiceState state;
  _tagVComInfo port2;
  _tagVComInfo port9;
  state.portMap = {{2, &port2}};
  const BYTE bytes[20] = {};
  QueuePortData(state, 2, bytes, sizeof bytes);
  std::vector<ULONG> rooms;
  FillPollRooms(state, rooms);
  const ULONG whole = _tagVComInfo::kQueueFrames * 8;
  EXPECT_EQ(rooms, (std::vector<ULONG>{QELVCAN_POLL_NO_LIMIT, whole - 24}));

  state.portMap = {{9, &port9}};
  rooms.clear();
  FillPollRooms(state, rooms);
  ASSERT_EQ(rooms.size(), 9u);
  EXPECT_EQ(rooms[1], QELVCAN_POLL_NO_LIMIT);
  EXPECT_EQ(rooms[8], whole);
  EXPECT_TRUE(state.roomWatch.empty());
}

}  // namespace
