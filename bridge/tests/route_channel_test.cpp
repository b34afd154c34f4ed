// Starting and stopping CAN channels through Orbalink: device opens shared by
// channels, failed starts, the Ferrox settings, the service state.
#include "vcom.h"

#include "bridge_test_support.h"
#include "scripted_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bridge_test::FirstParam;
using bridge_test::MakeItem;
using Calls = std::vector<std::string>;

// The fixture's script records every backend call as a text line, and the tests compare against it
// only the calls that are not transmits.
class RouteChannelTest : public ::testing::Test {
 protected:
  // Calls other than Transmit (the send threads may transmit at any time).
  static Calls ControlCalls(orbalink::testing::Script& script) {
    Calls calls;
    for (auto& call : script.Calls()) {
      // rfind with position 0 only matches at the start, so this drops exactly the calls whose
      // text begins with "Transmit".
      if (call.rfind("Transmit", 0) != 0) {
        calls.push_back(call);
      }
    }
    return calls;
  }

  // Declared before vcom, so the type 3 scripted backend is installed before vcom is built and,
  // since members are destroyed in reverse order, outlives it.
  std::shared_ptr<orbalink::testing::Script> script = orbalink::testing::InstallScriptedBackend(3);
  CVCom vcom;
};

TEST_F(RouteChannelTest, TwoChannelsOfOneDeviceOpenItOnceAndCloseAfterTheLast) {
  const VComMapItem items[] = {MakeItem(5, 3, 0, 0), MakeItem(6, 3, 0, 1)};
  vcom.Add(items, 2);
  // The Init calls show the high and low bytes of 0x031C as 3 and 28, the values the other tests
  // see as 0 and 28.
  ASSERT_EQ(vcom.Start(FirstParam(16, 0x031C), 1, 2), 1);
  EXPECT_EQ(ControlCalls(*script),
            (Calls{"Open 0 0", "Init 0 0 3 28", "Start 0 0", "Init 0 1 3 28", "Start 0 1"}));

  // Both routes share device 0, so stopping route 0 alone must not close it.
  vcom.Routes()[0]->Stop();
  EXPECT_EQ(ControlCalls(*script).size(), 5u);  // channel 1 still runs
  EXPECT_EQ(vcom.Stop(), 1);
  EXPECT_EQ(ControlCalls(*script).back(), "Close 0");
  EXPECT_FALSE(vcom.IsRunning());
}

TEST_F(RouteChannelTest, FailedOpenOfTheSecondOfThreeChannelsClosesTheFirst) {
  // The second Open fails, so device 2 is never tried and the already opened device 0 is closed
  // again.
  script->FailOpen(2);
  const VComMapItem items[] = {MakeItem(5, 3, 0, 0), MakeItem(6, 3, 1, 0), MakeItem(7, 3, 2, 0)};
  vcom.Add(items, 3);
  EXPECT_EQ(vcom.Start(FirstParam(16), 1, 2), 0);
  EXPECT_FALSE(vcom.IsRunning());
  EXPECT_EQ(ControlCalls(*script),
            (Calls{"Open 0 0", "Init 0 0 0 28", "Start 0 0", "Open 1 0", "Close 0"}));
  for (const auto& route : vcom.Routes()) {
    EXPECT_FALSE(route->IsRunning());
  }
  // A later start opens every device again.
  EXPECT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  EXPECT_EQ(vcom.Stop(), 1);
}

TEST_F(RouteChannelTest, FerroxChannelGetsAddressAndPortOnEveryStart) {
  auto ferrox = orbalink::testing::InstallScriptedBackend(12);
  const VComMapItem items[] = {MakeItem(5, 12, 0, 0, "10.0.0.7", 4001, 5001),
                               MakeItem(6, 12, 0, 1, "10.0.0.8", 4002, 5002)};
  vcom.Add(items, 2);
  // The Open carries 5001 from the first mapping; each channel gets its own address (kind 0) and
  // port (kind 1) before Init.
  const Calls oneStart{"Open 0 5001",
                       "SetReference 0 0 0 10.0.0.7", "SetReference 0 0 1 4001",
                       "Init 0 0 0 28", "Start 0 0",
                       "SetReference 0 1 0 10.0.0.8", "SetReference 0 1 1 4002",
                       "Init 0 1 0 28", "Start 0 1"};
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  vcom.Stop();
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  vcom.Stop();
  // The same sequence twice proves the settings are sent again on the second start.
  Calls expected = oneStart;
  expected.push_back("Close 0");
  expected.insert(expected.end(), oneStart.begin(), oneStart.end());
  expected.push_back("Close 0");
  EXPECT_EQ(ControlCalls(*ferrox), expected);
}

TEST_F(RouteChannelTest, InterfaceAndTtyTypesGetTheMappingsDeviceNameWhenItHasOne) {
  for (const BYTE type : {BYTE{0x40}, BYTE{0x41}}) {
    SCOPED_TRACE(static_cast<int>(type));
    auto device = orbalink::testing::InstallScriptedBackend(type);
    VComMapItem items[] = {MakeItem(5, type, 0, 0), MakeItem(6, type, 0, 1)};
    // Only channel 0 is named, so only it gets a SetReference.
    items[0].DevName = "vcan3";
    vcom.Add(items, 2);
    ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
    vcom.Stop();
    // The channel without a name is left to the machine's settings.
    EXPECT_EQ(ControlCalls(*device),
              (Calls{"Open 0 0", "SetReference 0 0 0 vcan3", "Init 0 0 0 28", "Start 0 0",
                     "Init 0 1 0 28", "Start 0 1", "Close 0"}));
    // The fixture's vcom is reused for both types; deleting the mappings keeps the second pass to
    // its own two channels.
    vcom.Delete(items, 2);
  }
}

TEST_F(RouteChannelTest, DevicesBeyondTheClassicTableAreCountedToo) {
  auto wide = orbalink::testing::InstallScriptedBackend(31);
  const VComMapItem items[] = {MakeItem(5, 31, 9, 0), MakeItem(6, 31, 9, 1),
                               MakeItem(7, 31, 255, 0)};
  vcom.Add(items, 3);
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);
  // Device 9 still has channel 1 open, so it is closed only at the full stop, before device 255.
  vcom.Routes()[0]->Stop();
  vcom.Stop();
  EXPECT_EQ(ControlCalls(*wide),
            (Calls{"Open 9 0", "Init 9 0 0 28", "Start 9 0", "Init 9 1 0 28", "Start 9 1",
                   "Open 255 0", "Init 255 0 0 28", "Start 255 0", "Close 9", "Close 255"}));
}

TEST_F(RouteChannelTest, SecondStartKeepsTheFirstParametersAndStopIsIdempotent) {
  EXPECT_EQ(vcom.Stop(), 1);
  // With no mappings there is nothing to open, yet Start still reports success.
  EXPECT_EQ(vcom.Start(FirstParam(16), 1, 2), 1);  // no channels: starts anyway
  EXPECT_EQ(vcom.Stop(), 1);

  const auto item = MakeItem(5, 3, 0, 0);
  vcom.Add(&item, 1);
  ASSERT_EQ(vcom.Start(FirstParam(16, 0x001C), 1, 2), 1);
  // A start while running returns 1 but makes no new calls, and Init keeps the first parameters.
  EXPECT_EQ(vcom.Start(FirstParam(8, 0x0314), 1, 2), 1);
  EXPECT_EQ(ControlCalls(*script), (Calls{"Open 0 0", "Init 0 0 0 28", "Start 0 0"}));
  EXPECT_EQ(vcom.Stop(), 1);
  EXPECT_EQ(vcom.Stop(), 1);
  EXPECT_EQ(ControlCalls(*script).back(), "Close 0");
}

TEST_F(RouteChannelTest, StopDiscardsQueuedFrames) {
  const auto item = MakeItem(5, 3, 0, 0);
  vcom.Add(&item, 1);
  // With 0 frames per port the send thread takes nothing, so queued frames stay countable.
  ASSERT_EQ(vcom.Start(FirstParam(16), 1, 0), 1);  // 0 frames per port: nothing is taken
  const BYTE bytes[64] = {};
  // 64 bytes split into frames of 8 bytes give 8 queued frames.
  vcom.QueuePortData(5, bytes, 64);
  EXPECT_EQ(vcom.FindPort(5)->QueuedFrames(), 8);
  vcom.Stop();
  EXPECT_EQ(vcom.FindPort(5)->QueuedFrames(), 0);
}

}  // namespace
