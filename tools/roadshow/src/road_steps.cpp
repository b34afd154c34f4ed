// The road of one write (application -> COM5 -> CAN bus) and the road back
// (CAN bus -> COM5 -> application), seen from both ends.
#include "bridge_setup.h"
#include "serial_app.h"
#include "show_log.h"
#include "show_steps.h"

#include <vector>

namespace roadshow {
namespace {

using std::chrono::milliseconds;

// "hello" and "world" are five bytes each. That is why RoadOut passes 5, 0 and RoadBack passes 5,
// 5 to CountersReach, so changing either text means changing those numbers too.
constexpr char kOut[] = "hello";
constexpr char kBack[] = "world";

// Frames the monitor sees until they carry `count` bytes or a second passes.
std::vector<CANFrame> WatchFrames(BusMonitor& monitor, size_t count) {
  std::vector<CANFrame> frames;
  for (size_t bytes = 0; bytes < count;) {
    const auto frame = monitor.NextFrame(milliseconds(1000));
    if (!frame) {
      break;
    }
    Line("monitor: frame " + DescribeFrame(*frame) + ", ended on the bus at " +
         SinceStart(EndOnBus(*frame)));
    bytes += frame->length;
    frames.push_back(*frame);
  }
  return frames;
}

void RoadOut(SerialApp& app, BusMonitor& monitor) {
  Step("The road of one write: application -> COM5 -> CAN bus");
  const std::string text = kOut;
  Line("application: WriteFile " + Quoted(text) + " on COM5 ...");
  const DWORD written = app.Write(text);
  Line("application: WriteFile returned: " + std::to_string(written) + " bytes written");
  Require(written == text.size(), "WriteFile on COM5 wrote " + std::to_string(written) + " of " +
                                      std::to_string(text.size()) + " bytes");
  // For "hello" the count is 5. The Require below then demands exactly one frame, so a write split
  // into two frames fails here even when all five bytes arrived.
  const std::vector<CANFrame> frames = WatchFrames(monitor, text.size());
  Require(frames.size() == 1 && frames[0].id == kBusPort && FrameBytes(frames[0]) == text,
          "the monitor did not see one frame with id 5 carrying " + Quoted(text));
  // Runs only after the frame was seen. The second count is 0 here because nothing has come back
  // to COM5 yet.
  Require(CountersReach(kBusPort, 5, 0, 1000), "COM5's TxBytes did not reach 5");
  Line("COM5 record: " + Counters(kBusPort));
}

void RoadBack(SerialApp& app, BusMonitor& monitor) {
  Step("The road back: CAN bus -> COM5 -> application");
  const std::string text = kBack;
  // Uses identifier 5, the same id that COM5's own write carried in RoadOut.
  Require(monitor.Send(kBusPort, text), "the bus did not take the monitor's frame");
  Line("monitor: sent frame id 5, length " + std::to_string(text.size()) + ", data " +
       HexBytes(text) + " " + Quoted(text));
  // Asks for exactly five bytes with two seconds of patience. A short result is caught by the
  // Require below instead of blocking.
  const std::string read = app.Read(text.size(), milliseconds(2000));
  Line("application: ReadFile on COM5: " + std::to_string(read.size()) + " bytes " +
       Quoted(read));
  Require(read == text, "COM5 did not give back the monitor's bytes " + Quoted(text));
  // Both counts are now expected at 5, one for the "hello" sent and one for the "world" received.
  Require(CountersReach(kBusPort, 5, 5, 1000), "COM5's RxBytes did not reach 5");
  Line("COM5 record: " + Counters(kBusPort));
}

}  // namespace

void ShowRoads(BusMonitor& monitor) {
  // The explicit Close at the end resets the handle, so the destructor only closes it again when a
  // Require throws in between.
  SerialApp app(kBusPort);
  Require(app.Open(), "COM5 did not open (error " + std::to_string(app.OpenError()) + ")");
  Line("application: CreateFileA \\\\.\\COM5: open, " + std::to_string(app.BaudRate()) +
       " baud");
  // RoadBack expects a first count of 5, so it relies on RoadOut having run first.
  RoadOut(app, monitor);
  RoadBack(app, monitor);
  app.Close();
  Line("application: CloseHandle COM5");
}

}  // namespace roadshow
