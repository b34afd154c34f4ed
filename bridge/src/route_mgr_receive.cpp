// Route manager receive side: frames received on the channel become port
// data records for the driver.
//
// Port data record, packed, little-endian, back to back:
//   COM number (16 bits) | data length L (32 bits) | L data bytes
// Consecutive frames with the same identifier join one record; e.g. frames
// with identifiers 7, 7, 9, 7 give records for 7 (two frames' data), 9, 7.
//
// Only data frames whose whole identifier (standard or extended) is the COM
// number of a mapped port become port data: a bus shared with other devices
// carries frames of their own (0x0CF00400 is no COM1024), and a remote frame
// carries no bytes. The rest is passed over and counted for the channel.
//
// While the frame tap is on, the receive path records the frames itself,
// each with the port it was delivered to (0 when it was passed over).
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
  const LONGLONG skipped = AppendRecords(frames, n, out, used);
  if (skipped > 0) {
    CountPassedOver(skipped);
  }
  if (orbalink::tap::IsOn()) {
    RecordReceived(frames, n);
  }
  return true;
}

_tagVComInfo* CCANRouteMgr::PortOf(const CANFrame& frame) const {
  if (frame.remote != 0 || frame.length > kMaxFrameData || frame.id > QELVCAN_MAX_COM) {
    return nullptr;
  }
  const auto found = state->portMap.find(static_cast<USHORT>(frame.id));
  return found == state->portMap.end() ? nullptr : found->second;
}

void CCANRouteMgr::CountPassedOver(LONGLONG frames) {
  const LONGLONG total = passedOver.fetch_add(frames, std::memory_order_relaxed) + frames;
  for (const auto& port : ports) {
    port->PassedOver.store(total, std::memory_order_relaxed);
  }
}

void CCANRouteMgr::RecordReceived(const CANFrame* frames, int n) {
  tapEntries.clear();
  for (int i = 0; i < n; ++i) {
    const _tagVComInfo* port = PortOf(frames[i]);
    tapEntries.push_back(orbalink::tap::MakeEntry(orbalink::tap::Direction::kReceive, DevType,
                                                  DevIndex, CANIndex, frames[i],
                                                  port != nullptr ? port->PortNo : 0));
  }
  orbalink::tap::Record(tapEntries.data(), tapEntries.size());
}

LONGLONG CCANRouteMgr::AppendRecords(const CANFrame* frames, int n, BYTE* out, int& used) {
  LONGLONG skipped = 0;
  _tagVComInfo* port = nullptr;  // of the record being appended to
  int lengthAt = 0;
  for (int i = 0; i < n; ++i) {
    const CANFrame& frame = frames[i];
    _tagVComInfo* const to = PortOf(frame);
    if (to == nullptr) {
      if (frame.length > kMaxFrameData) {
        malformedFrames.fetch_add(1, std::memory_order_relaxed);
      }
      ++skipped;
      continue;
    }
    if (to != port) {
      PutU16(out + used, to->PortNo);
      PutU32(out + used + 2, frame.length);
      lengthAt = used + 2;
      used += kRecordHeader;
      port = to;
    } else {
      PutU32(out + lengthAt, GetU32(out + lengthAt) + frame.length);
    }
    port->RxBytes.fetch_add(frame.length, std::memory_order_relaxed);
    std::copy_n(frame.data, frame.length, out + used);
    used += frame.length;
  }
  return skipped;
}
