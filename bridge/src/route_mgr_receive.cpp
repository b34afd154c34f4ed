// Route manager receive side: frames received on the channel become port
// data records for the driver.
//
// Port data record, packed, little-endian, back to back:
//   COM number (16 bits) | data length L (32 bits) | L data bytes
// Consecutive frames with the same identifier join one record; e.g. frames
// with identifiers 7, 7, 9, 7 give records for 7 (two frames' data), 9, 7.
//
// While the frame tap is on, the receive path records the frames itself,
// each with the port it was delivered to (0 when no port is mapped to its
// identifier).
#include "can_route_mgr.h"

#include <orbalink/frame_tap.h>
#include <orbalink/orbalink.h>

#include <algorithm>

namespace {

constexpr int kRecordHeader = 6;
constexpr int kMaxFrameData = 8;

void PutU16(BYTE* at, USHORT value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

void PutU32(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<BYTE>(value >> (8 * i));
  }
}

DWORD GetU32(const BYTE* at) {
  return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 |
         static_cast<DWORD>(at[2]) << 16 | static_cast<DWORD>(at[3]) << 24;
}

}  // namespace

bool CCANRouteMgr::ReceiveFrames(BYTE* out, int capacity, int& used, INT waitMs) {
  // Each frame adds at most a record header and 8 data bytes.
  const int max = std::min((capacity - used) / (kRecordHeader + kMaxFrameData), kReceiveFrames);
  if (max <= 0) {
    return false;
  }
  CANFrame* frames = receiveBuffer.data();
  orbalink::tap::CallerRecords tapRecordsHere;
  const LONG received =
      VCI_Receive(DevType, DevIndex, CANIndex, frames, static_cast<ULONG>(max), waitMs);
  if (received <= 0) {
    return false;
  }
  std::shared_lock guard(state->mapLock);
  const int n = std::min(static_cast<int>(received), max);
  AppendRecords(frames, n, out, used);
  if (orbalink::tap::IsOn()) {
    RecordReceived(frames, n);
  }
  return true;
}

void CCANRouteMgr::RecordReceived(const CANFrame* frames, int n) {
  tapEntries.clear();
  for (int i = 0; i < n; ++i) {
    const auto portNo = static_cast<USHORT>(frames[i].id);
    const bool delivered =
        frames[i].length <= kMaxFrameData && state->portMap.count(portNo) != 0;
    tapEntries.push_back(orbalink::tap::MakeEntry(orbalink::tap::Direction::kReceive, DevType,
                                                  DevIndex, CANIndex, frames[i],
                                                  delivered ? portNo : 0));
  }
  orbalink::tap::Record(tapEntries.data(), tapEntries.size());
}

void CCANRouteMgr::AppendRecords(const CANFrame* frames, int n, BYTE* out, int& used) {
  bool haveRecord = false;
  ULONG previousId = 0;
  int lengthAt = 0;
  _tagVComInfo* port = nullptr;
  for (int i = 0; i < n; ++i) {
    const CANFrame& frame = frames[i];
    if (frame.length > kMaxFrameData) {
      malformedFrames.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (!haveRecord || frame.id != previousId) {
      const auto portNo = static_cast<USHORT>(frame.id);
      PutU16(out + used, portNo);
      PutU32(out + used + 2, frame.length);
      lengthAt = used + 2;
      used += kRecordHeader;
      const auto found = state->portMap.find(portNo);
      port = found == state->portMap.end() ? nullptr : found->second;
      previousId = frame.id;
      haveRecord = true;
    } else {
      PutU32(out + lengthAt, GetU32(out + lengthAt) + frame.length);
    }
    if (port != nullptr) {
      port->RxBytes.fetch_add(frame.length, std::memory_order_relaxed);
    }
    std::copy_n(frame.data, frame.length, out + used);
    used += frame.length;
  }
}
