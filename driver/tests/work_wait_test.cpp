// The port thread's wait for work: held while no port needs a POLL, ended
// by each thing that gives one work (before the request that did so), and
// answered at once while work is waiting.
#include <functional>
#include <string>

#include "driver_fixture.h"

namespace qelvcan::testing {
namespace {

class WorkWaitTest : public DriverTest {
 protected:
  void SetUp() override {
    port = &ServedPort(5);
    idleRead = &Read(*port, 10);  // waits without limit: no work for POLL
    ASSERT_TRUE(idleRead->pending);
  }
  FakeRequest& WaitWork() { return Control(*channel, IOCTL_QELVCAN_WAIT_WORK); }

  PortRecord* port = nullptr;
  FakeRequest* idleRead = nullptr;
};

TEST_F(WorkWaitTest, EachSourceOfWorkEndsTheHeldWaitFirst) {
  struct Case {
    const char* what;
    std::function<FakeRequest*()> act;  // the request that gave work, if one
  };
  const Case cases[] = {
      {"write", [this] { return &Write(*port, "x"); }},
      {"application open",
       [this] {
         PortRecord& other = NamedPort(9);
         Open(other);
         return nullptr;
       }},
      {"read with a deadline",
       [this] {
         Control(*port, IOCTL_SERIAL_SET_TIMEOUTS, Raw(SERIAL_TIMEOUTS{0, 0, 500, 0, 0}));
         return &Read(*port, 10);
       }},
      {"deadline for a held read",
       [this] {
         Read(*port, 10);  // held without limit: no work yet
         return &Control(*port, IOCTL_SERIAL_SET_TIMEOUTS,
                           Raw(SERIAL_TIMEOUTS{0, 0, 500, 0, 0}));
       }},
      {"poll", [this] { return &Poll(); }},
  };
  ULONG com = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port = &ServedPort(com++);  // reads wait without limit after an open
    FakeRequest& wait = WaitWork();
    ASSERT_TRUE(wait.pending && !wait.completed);
    FakeRequest* giver = c.act();
    ASSERT_TRUE(wait.completed);
    EXPECT_EQ(wait.status, STATUS_SUCCESS);
    if (giver != nullptr && giver->completed) {
      EXPECT_LT(wait.order, giver->order);
    }
    // As the woken port thread would, until nothing is left.
    Control(*port, IOCTL_SERIAL_PURGE, Ulong(SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR));
    SetTicksMs(platform.ticks + 2000);
    Poll();
  }
}

TEST_F(WorkWaitTest, AnsweredAtOnceWhileWorkWaits) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  Write(*port, "paced");
  Poll();  // the bytes are collected; the write still waits for its pacing
  FakeRequest& wait = WaitWork();
  EXPECT_TRUE(wait.completed && !wait.pending);
  EXPECT_EQ(wait.status, static_cast<NTSTATUS>(QELVCAN_STATUS_WORK_WAITING));
}

// A room table that lets COM5 give at most `room` bytes, all others any.
Bytes RoomTable(ULONG room) {
  Bytes table;
  for (ULONG com = 1; com <= 5; ++com) {
    const Bytes entry = Ulong(com == 5 ? room : QELVCAN_POLL_NO_LIMIT);
    table.insert(table.end(), entry.begin(), entry.end());
  }
  return table;
}

// The records of a finished POLL or wait, as "com:bytes" joined by spaces.
std::string RecordsOf(const FakeRequest& request) {
  std::string text;
  ForEachPortRecord(request.Output(), request.information,
                    [&](USHORT com, const UCHAR* data, ULONG length) {
                      text += (text.empty() ? "" : " ") + std::to_string(com) + ":" +
                              std::string(reinterpret_cast<const char*>(data), length);
                    });
  return text;
}

// A write that ends the wait hands its bytes over with it, no more than the
// wait's room table allows; the rest, and the write's pacing, stay with
// POLL. A wait answered at once brings what waits in the same way; one
// that another source of work ends brings nothing.
TEST_F(WorkWaitTest, AWriteThatEndsTheWaitHandsItsBytesOverWithinTheRooms) {
  Control(*port, IOCTL_SERIAL_SET_BAUD_RATE, Ulong(9600));
  FakeRequest& wait = ChannelControl(IOCTL_QELVCAN_WAIT_WORK, RoomTable(3), 200'000);
  ASSERT_TRUE(wait.pending && !wait.completed);
  FakeRequest& write = Write(*port, "hello");
  ASSERT_TRUE(wait.completed);
  EXPECT_EQ(RecordsOf(wait), "5:hel");
  EXPECT_TRUE(write.pending && !write.completed);

  FakeRequest& atOnce = ChannelControl(IOCTL_QELVCAN_WAIT_WORK, RoomTable(1), 200'000);
  EXPECT_TRUE(atOnce.completed && !atOnce.pending);
  EXPECT_EQ(RecordsOf(atOnce), "5:l");
  EXPECT_EQ(RecordsOf(ChannelControl(IOCTL_QELVCAN_POLL, RoomTable(100), 200'000)), "5:o");
  SetTicksMs(platform.ticks + 2000);
  Poll();
  EXPECT_EQ(write.status, STATUS_SUCCESS);

  FakeRequest& opened = ChannelControl(IOCTL_QELVCAN_WAIT_WORK, RoomTable(100), 200'000);
  ASSERT_TRUE(opened.pending);
  Open(NamedPort(9));
  ASSERT_TRUE(opened.completed);
  EXPECT_EQ(opened.information, 0u);
}

TEST_F(WorkWaitTest, NewerWaitOrChannelCleanupEndsTheHeldOne) {
  FakeRequest& first = WaitWork();
  FakeRequest& second = WaitWork();
  EXPECT_EQ(first.status, STATUS_SUCCESS);
  EXPECT_TRUE(second.pending && !second.completed);
  FakeRequest cleanup(0, {}, 0);
  driver.Cleanup(*channel, cleanup, true);
  EXPECT_EQ(second.status, STATUS_CANCELLED);
  EXPECT_LT(second.order, cleanup.order);
}

}  // namespace
}  // namespace qelvcan::testing
