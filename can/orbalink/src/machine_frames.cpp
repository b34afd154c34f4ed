// Conversions of frames to and from the machine protocol's form.
#include <orbalink/machine_frames.h>

#include <cstring>

namespace orbalink {

win32::MachineBusFrame ToMachineFrame(const CANFrame& frame, Clock::time_point arrival) {
  win32::MachineBusFrame wire;
  wire.id = frame.id;
  wire.remote = frame.remote;
  wire.extended = frame.extended;
  wire.length = frame.length;
  // The whole data array is copied whatever the length, so bytes past length travel too.
  std::memcpy(wire.data, frame.data, sizeof wire.data);
  wire.timestamp = frame.timestamp;
  // The arrival is carried as nanoseconds since the Clock's epoch, and ArrivalOf turns it back
  // into a time point.
  wire.arrival = static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(arrival.time_since_epoch()).count());
  return wire;
}

CANFrame FromMachineFrame(const win32::MachineBusFrame& wire) {
  // Value-initialized, so every field not copied from the wire starts at zero.
  CANFrame frame{};
  frame.id = wire.id;
  frame.remote = wire.remote;
  frame.extended = wire.extended;
  frame.length = wire.length;
  std::memcpy(frame.data, wire.data, sizeof frame.data);
  frame.timestamp = wire.timestamp;
  // The timestamp always comes from the wire here, so it is marked valid for every frame.
  frame.time_valid = 1;
  return frame;
}

Clock::time_point ArrivalOf(const win32::MachineBusFrame& wire) {
  return Clock::time_point(std::chrono::nanoseconds(wire.arrival));
}

}  // namespace orbalink
