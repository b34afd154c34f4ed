// Port map of the service: add, delete, modify, reset, count and list.
#include "vcom.h"

#include "bridge_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using bridge_test::MakeItem;

class PortMapTest : public ::testing::Test {
 protected:
  // length starts at -1, so it is known to be set by List; unique_ptr of an array frees the result
  // with delete[], as List requires.
  std::vector<VComMapItem*> List() {
    int length = -1;
    std::unique_ptr<VComMapItem*[]> records(vcom.List(length));
    return {records.get(), records.get() + length};
  }
  // Port numbers of one manager in its port order; at() throws if there is no manager at that
  // index.
  std::vector<USHORT> PortsOfRoute(size_t route) {
    std::vector<USHORT> ports;
    const auto& mgr = *vcom.Routes().at(route);
    for (int i = 0; i < mgr.PortCount(); ++i) {
      ports.push_back(mgr.Port(i)->PortNo);
    }
    return ports;
  }

  CVCom vcom;
};

TEST_F(PortMapTest, ListFollowsRouteOrderThenPortOrder) {
  // Ports 5 and 6 are on channel 0, whose manager is made first, so both are listed before port 7
  // even though 7 was added second.
  const VComMapItem items[] = {MakeItem(5, 1, 0, 0), MakeItem(7, 1, 0, 1), MakeItem(6, 1, 0, 0)};
  EXPECT_EQ(vcom.Add(items, 3), 1);
  EXPECT_EQ(vcom.Count(), 3);
  std::vector<USHORT> listed;
  for (VComMapItem* record : List()) {
    listed.push_back(record->PortNo);
  }
  EXPECT_EQ(listed, (std::vector<USHORT>{5, 6, 7}));
  EXPECT_EQ(List()[0]->Desc, "port 5");
}

TEST_F(PortMapTest, DuplicatePortNoOnASecondChannelUpdatesTheFirstRecord) {
  auto first = MakeItem(5, 1, 0, 0);
  vcom.Add(&first, 1);
  vcom.FindPort(5)->TxBytes = 42;
  auto second = MakeItem(5, 1, 0, 2, "10.0.0.9", 4001);
  second.Desc = "moved";
  // Port 5 on a new channel makes a second manager, yet the record stays with the first one and is
  // overwritten from the item.
  vcom.Add(&second, 1);

  ASSERT_EQ(vcom.Routes().size(), 2u);
  EXPECT_EQ(PortsOfRoute(0), std::vector<USHORT>{5});
  EXPECT_EQ(PortsOfRoute(1), std::vector<USHORT>{});
  const _tagVComInfo* record = vcom.FindPort(5);
  EXPECT_EQ(record->Desc, "moved");
  EXPECT_EQ(record->CANIndex, 2);
  // The overwrite takes the item's counters as well, so the 42 set above is gone.
  EXPECT_EQ(record->TxBytes.load(), 0);  // copied from the item
  EXPECT_EQ(vcom.Count(), 1);

  // The empty manager goes with the next delete that names its channel.
  vcom.Delete(&second, 1);
  // The delete names the second channel, whose manager holds no ports, so that manager is
  // destroyed while port 5 stays mapped on the first.
  EXPECT_EQ(vcom.Routes().size(), 1u);
  EXPECT_EQ(vcom.Count(), 1);
}

TEST_F(PortMapTest, DeleteOfAPortTheChannelDoesNotHoldChangesNothing) {
  const VComMapItem items[] = {MakeItem(5, 1, 0, 0), MakeItem(6, 1, 0, 0)};
  vcom.Add(items, 2);
  const auto other = MakeItem(9, 1, 0, 0);
  // Port 5 on a channel with no manager: the route lookup fails and the delete is skipped.
  const auto unknownChannel = MakeItem(5, 1, 3, 3);
  EXPECT_EQ(vcom.Delete(&other, 1), 1);
  EXPECT_EQ(vcom.Delete(&unknownChannel, 1), 1);
  EXPECT_EQ(vcom.Count(), 2);
  EXPECT_NE(vcom.FindPort(5), nullptr);
}

TEST_F(PortMapTest, DeletingTheLastPortRemovesItsManager) {
  auto item = MakeItem(5, 12, 0, 0, "10.0.0.1", 4001, 5001);
  vcom.Add(&item, 1);
  // The manager may pass back a record it listed.
  VComMapItem* record = List().at(0);
  // Delete copies the item before RemovePorts releases the record, so the record passed in is not
  // read after that.
  EXPECT_EQ(vcom.Delete(record, 1), 1);
  EXPECT_TRUE(vcom.Routes().empty());
  EXPECT_EQ(vcom.FindPort(5), nullptr);

  // The new manager takes its address and ports from the item that creates it, not from the
  // manager deleted before.
  auto again = MakeItem(6, 12, 0, 0, "10.0.0.2", 4002, 5002);
  vcom.Add(&again, 1);
  ASSERT_EQ(vcom.Routes().size(), 1u);
  EXPECT_EQ(vcom.Routes()[0]->IPAddr, "10.0.0.2");
  EXPECT_EQ(vcom.Routes()[0]->DevPort, 4002u);
  EXPECT_EQ(vcom.Routes()[0]->LocalPort, 5002u);
}

TEST_F(PortMapTest, ModifyMovesThePortAndRestartsItsCounters) {
  const VComMapItem items[] = {MakeItem(5, 1, 0, 0), MakeItem(6, 1, 0, 1)};
  vcom.Add(items, 2);
  _tagVComInfo* record = vcom.FindPort(5);
  record->TxBytes = 10;
  record->RxBytes = 20;
  VComMapItem changed = *record;
  changed.CANIndex = 1;
  changed.Desc = "now on channel 1";
  // Modify deletes port 5 from channel 0, found through the stored record, then adds the changed
  // item to channel 1.
  EXPECT_EQ(vcom.Modify(changed), 1);

  // Channel 0 lost its only port, so its manager is gone.
  ASSERT_EQ(vcom.Routes().size(), 1u);
  // Channel 1's manager already held port 6, so port 5 is appended after it.
  EXPECT_EQ(PortsOfRoute(0), (std::vector<USHORT>{6, 5}));
  const _tagVComInfo* moved = vcom.FindPort(5);
  EXPECT_EQ(moved->Desc, "now on channel 1");
  EXPECT_EQ(moved->TxBytes.load(), 0);
  EXPECT_EQ(moved->RxBytes.load(), 0);
}

TEST_F(PortMapTest, ModifyWithTheBridgesOwnRecordRecreatesIt) {
  auto item = MakeItem(5, 1, 0, 0);
  item.Desc = "kept";
  vcom.Add(&item, 1);
  _tagVComInfo* record = vcom.FindPort(5);
  record->TxBytes = 10;
  // The record is released by the delete step; the add must not read it.
  EXPECT_EQ(vcom.Modify(*record), 1);
  ASSERT_NE(vcom.FindPort(5), nullptr);
  EXPECT_EQ(vcom.FindPort(5)->Desc, "kept");
  EXPECT_EQ(vcom.FindPort(5)->TxBytes.load(), 0);
}

TEST_F(PortMapTest, ModifyOfAnUnmappedPortAddsIt) {
  const auto item = MakeItem(8, 1, 0, 0);
  // No record exists for port 8, so only the add step runs.
  EXPECT_EQ(vcom.Modify(item), 1);
  EXPECT_EQ(vcom.Count(), 1);
}

TEST_F(PortMapTest, ResetEmptiesEverythingAndListStaysValid) {
  const VComMapItem items[] = {MakeItem(5, 1, 0, 0), MakeItem(6, 2, 0, 1)};
  vcom.Add(items, 2);
  EXPECT_EQ(vcom.Reset(), 1);
  EXPECT_EQ(vcom.Count(), 0);
  EXPECT_TRUE(vcom.Routes().empty());
  EXPECT_EQ(vcom.FindPort(5), nullptr);
  int length = -1;
  std::unique_ptr<VComMapItem*[]> records(vcom.List(length));
  EXPECT_EQ(length, 0);
  // Even for an empty map, List returns a non-null array.
  EXPECT_NE(records, nullptr);
  // Counts of 0 and -1 add nothing and still return 1.
  EXPECT_EQ(vcom.Add(items, 0), 1);
  EXPECT_EQ(vcom.Add(items, -1), 1);
  EXPECT_EQ(vcom.Count(), 0);
}

}  // namespace
