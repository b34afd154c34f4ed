// Route manager sending: turns of the port thread and of the send thread,
// gathering from the ports and handing frames to Orbalink.
#include "can_route_mgr.h"

#include <orbalink/orbalink.h>

#include <algorithm>
#include <utility>

namespace {
constexpr int kMaxFramesPerTransmit = 16;
}  // namespace

CCANRouteMgr::SendState::SendState(PortList ports, const ServiceParams& params)
    : ports(std::move(ports)),
      buffer(params.CANSendCount()),
      owners(buffer.size()),
      cycle(std::chrono::milliseconds(params.CANSendInterval()), static_cast<int>(buffer.size()),
            params.VComSendCount(), this->ports.size()) {}

void CCANRouteMgr::SendThread() {
  // The frame tap gets this thread's frames from RecordSent, with their ports.
  orbalink::tap::CallerRecords tapRecordsHere;
  const auto stopping = [this] { return !running.load(); };
  while (running.load()) {
    SendSleep sleep;
    {
      std::lock_guard turn(turnLock);
      sleep = SendTurn(*sendState, CSendCycle::Clock::now());
    }
    sendWakeup->Sleep(sleep.deadline, sleep.onFrames, stopping);
  }
  {
    std::lock_guard guard(sendLock);
    sendEnded = true;
  }
  sendWake.notify_all();
}

void CCANRouteMgr::SendQueued() {
  if (!sendWakeup->TakeMark()) {
    return;
  }
  std::unique_lock turn(turnLock, std::try_to_lock);
  if (!turn.owns_lock()) {
    sendWakeup->Notify();  // the send thread is in a turn: it takes them next
    return;
  }
  if (!running.load() || !sendState) {
    return;  // stopped: Stop discards what is queued
  }
  orbalink::tap::CallerRecords tapRecordsHere;
  if (SendQueuedTurn(*sendState, CSendCycle::Clock::now())) {
    turn.unlock();
    sendWakeup->Notify();
  }
}

bool CCANRouteMgr::SendQueuedTurn(SendState& send, CSendCycle::Clock::time_point now) {
  SendTurn(send, now);
  // Frames that stayed are the send thread's, at the end of the cycle; the
  // one sleeping without a deadline would not look at them.
  return send.waiting;
}

CCANRouteMgr::SendSleep CCANRouteMgr::SendTurn(SendState& send, CSendCycle::Clock::time_point now) {
  CSendCycle& cycle = send.cycle;
  // Frames the library did not take (its transmit queue was full while the
  // bus was busy) go first, so a bus slower than the send pace delays
  // frames instead of losing them; in a new cycle they count again as
  // frames of their ports.
  if (cycle.Advance(now)) {
    for (int i = 0; i < send.carried; ++i) {
      cycle.Take(send.owners[static_cast<std::size_t>(i)], 1);
    }
  }
  TransmitCarried(send);
  if (send.carried == 0) {
    bool left = false;
    send.carried = GatherFrames(send.ports, send.buffer.data(), send.owners.data(), cycle, left);
    send.waiting = left;
    TransmitCarried(send);
  }
  send.waiting = send.waiting || send.carried > 0;
  if (!cycle.Carries()) {
    return {std::nullopt, true};  // idle until frames come
  }
  // Frames queued meanwhile that the port thread could not send go in this
  // cycle while it has room.
  return {cycle.End(), send.carried == 0 && cycle.Room() > 0};
}

void CCANRouteMgr::TransmitCarried(SendState& send) {
  if (send.carried == 0) {
    return;
  }
  const int sent = TransmitFrames(send.buffer.data(), send.carried);
  if (sent > 0 && orbalink::tap::IsOn()) {
    RecordSent(send.buffer.data(), send.owners.data(), send.ports, sent);
  }
  // TxBytes counts what went to the bus.
  for (std::size_t i = 0; i < static_cast<std::size_t>(sent); ++i) {
    send.ports[send.owners[i]]->TxBytes.fetch_add(send.buffer[i].length,
                                                  std::memory_order_relaxed);
  }
  std::copy(send.buffer.begin() + sent, send.buffer.begin() + send.carried, send.buffer.begin());
  std::copy(send.owners.begin() + sent, send.owners.begin() + send.carried, send.owners.begin());
  send.carried -= sent;
}

void CCANRouteMgr::RecordSent(const CANFrame* frames, const std::size_t* owners,
                              const PortList& ports, int n) {
  std::vector<orbalink::tap::Entry> entries;
  entries.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    entries.push_back(orbalink::tap::MakeEntry(orbalink::tap::Direction::kTransmit, DevType,
                                               DevIndex, CANIndex, frames[i],
                                               ports[owners[i]]->PortNo));
  }
  orbalink::tap::Record(entries.data(), entries.size());
}

int CCANRouteMgr::GatherFrames(CANFrame* buffer, int limit) {
  CSendCycle cycle(std::chrono::milliseconds(0), limit, state->params.VComSendCount(),
                   ports.size());
  cycle.Advance(CSendCycle::Clock::now());
  bool left = false;
  return GatherFrames(ports, buffer, nullptr, cycle, left);
}

int CCANRouteMgr::GatherFrames(const PortList& from, CANFrame* buffer, std::size_t* owners,
                               CSendCycle& cycle, bool& left) {
  const int portCount = static_cast<int>(from.size());
  left = false;
  if (portCount == 0) {
    return 0;
  }
  if (nextPort >= portCount) {
    nextPort = 0;
  }
  int gathered = 0;
  int visited = 0;
  for (; visited < portCount && cycle.Room() > 0; ++visited) {
    const auto index = static_cast<std::size_t>(nextPort);
    int taken = std::max(0, std::min(cycle.PortRoom(index), cycle.Room()));
    left = from[index]->Pop(buffer + gathered, taken) > 0 || left;
    if (owners != nullptr) {
      std::fill_n(owners + gathered, taken, index);
    }
    cycle.Take(index, taken);
    gathered += taken;
    nextPort = nextPort + 1 >= portCount ? 0 : nextPort + 1;
  }
  // Ports the cycle had no room left to look at may hold frames.
  left = left || visited < portCount;
  return gathered;
}

int CCANRouteMgr::TransmitFrames(const CANFrame* frames, int n) {
  int sent = 0;
  while (sent < n) {
    const int chunk = std::min(kMaxFramesPerTransmit, n - sent);
    const LONG accepted = VCI_Transmit(DevType, DevIndex, CANIndex, frames + sent,
                                       static_cast<ULONG>(chunk));
    if (accepted <= 0) {
      break;
    }
    sent += static_cast<int>(std::min<LONG>(accepted, chunk));
  }
  return sent;
}
